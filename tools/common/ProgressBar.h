#pragma once

#include <juce_core/juce_core.h>

// A one-line progress bar on stderr, drawn only when stderr is a terminal, so that
// logs and pipes get the plain messages alone.
class ProgressBar
{
public:
    explicit ProgressBar (juce::String label);
    ~ProgressBar();

    void update (int done, int total);

private:
    juce::String label;
    bool enabled = false;
    bool drawn = false;
    int lastFilled = -1;
};
