#pragma once

#include <juce_core/juce_core.h>

// Where the processor sends a loading or patch-change failure. The plug-in
// shows it to the user; tests and command-line tools collect the title and
// message instead.
//
// Threads: called on the message thread (construction, program changes,
// reloads, state restore). An implementation must return at once and must not
// call back into the processor.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;

    virtual void report (const juce::String& title, const juce::String& message) = 0;
};
