#pragma once

#include "plugin/ErrorReporter.h"

#include <vector>

// One reported failure, as the user would have seen it.
struct ReportedError
{
    juce::String title;
    juce::String message;

    bool operator== (const ReportedError& other) const
    {
        return title == other.title && message == other.message;
    }
};

// Collects the processor's failure reports into a list the caller owns, so the
// list stays readable while the processor that reported into it is alive.
class CollectingReporter : public ErrorReporter
{
public:
    explicit CollectingReporter (std::vector<ReportedError>& sinkToUse) : sink (sinkToUse) {}

    void report (const juce::String& title, const juce::String& message) override
    {
        sink.push_back ({ title, message });
    }

private:
    std::vector<ReportedError>& sink;
};
