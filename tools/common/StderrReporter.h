#pragma once

#include "plugin/ErrorReporter.h"

// Prints the processor's loading and patch-change failures on stderr as
// "title: message", where a command-line user sees them, and counts them.
class StderrReporter : public ErrorReporter
{
public:
    void report (const juce::String& title, const juce::String& message) override;

    int getNumReports() const noexcept { return numReports; }

private:
    int numReports = 0;
};
