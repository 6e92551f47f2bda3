#pragma once

#include <juce_core/juce_core.h>

// A failure of the loading sequence or of a patch change, with the title and
// message the user is shown.
class LoadingError
{
public:
    LoadingError (juce::String titleToShow, juce::String messageToShow)
        : title (std::move (titleToShow)), message (std::move (messageToShow)) {}

    juce::String title;
    juce::String message;
};
