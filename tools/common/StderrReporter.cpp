/*
 * Writes each report to stderr, flushed at once, and counts it.
 */
#include "StderrReporter.h"

#include <iostream>

void StderrReporter::report (const juce::String& title, const juce::String& message)
{
    ++numReports;
    std::cerr << title << ": " << message.trimEnd() << std::endl;
}
