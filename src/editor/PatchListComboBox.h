#pragma once

#include "editor/TimerUpdateableComponent.h"
#include "editor/UIUpdateTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The host's programs (the patches) by name: item id n is program n - 1.
// Picking one makes it the processor's program there and then, on the message
// thread, and tells the host that the program changed, so the host's own
// program display follows; this is also how the Standalone program switches
// patches. The list follows whatever else picks a program (the host, a MIDI
// program change, a restored state) at each tick while it is visible.
//
// Threads: message thread only. The processor and the timer outlive it.
class PatchListComboBox final : public juce::ComboBox,
                                public TimerUpdateableComponent,
                                private juce::ComboBox::Listener
{
public:
    PatchListComboBox (UIUpdateTimer* timer, juce::AudioProcessor& processor);
    ~PatchListComboBox() override;

    void setVisible (bool shouldBeVisible) override;
    void updateComponent() override;

    // Brings the items in line with the processor's programs, when their
    // names changed (the patches were read again); writes nothing.
    void refill();

private:
    // Only selections made with notification arrive here: the player's.
    void comboBoxChanged (juce::ComboBox*) override;

    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (PatchListComboBox)
};
