#include "plugin/AlertErrorReporter.h"

#include <juce_gui_basics/juce_gui_basics.h>

void AlertErrorReporter::report (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, title, message, "OK",
                                            nullptr, nullptr);
}
