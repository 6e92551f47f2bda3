#include "plugin/PluginIdentity.h"

// Compiled into each plug-in binary with that plug-in's settings, never into
// the shared code (see the header).
const char* PluginIdentity::name() noexcept
{
    return JucePlugin_Name;
}
