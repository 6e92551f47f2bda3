#pragma once

#include "plugin/ErrorReporter.h"

// The plug-in's own reporter: JUCE's asynchronous warning box with an "OK"
// button. The caller goes on at once, so a failure while the host builds the
// plug-in never blocks the host.
class AlertErrorReporter : public ErrorReporter
{
public:
    void report (const juce::String& title, const juce::String& message) override;
};
