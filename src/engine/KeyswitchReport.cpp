/*
 * Carries the keyswitch changes of a block over into the parameters.
 */
#include "engine/KeyswitchReport.h"

#include "parameters/PluginParameters.h"

void KeyswitchReport::writeTo (PluginParameters& parameters) const
{
    // 0 is written too.
    if (soundSet >= 0)
        *parameters.soundSet = soundSet;

    if (legatoMode >= 0)
        *parameters.legatoMode = legatoMode;
}
