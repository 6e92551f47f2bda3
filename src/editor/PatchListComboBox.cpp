#include "editor/PatchListComboBox.h"

PatchListComboBox::PatchListComboBox (UIUpdateTimer* timerToUse, juce::AudioProcessor& processorToUse)
    : TimerUpdateableComponent (timerToUse), processor (processorToUse)
{
    setTextWhenNoChoicesAvailable ("No patches");
    addListener (this);
    refill();
}

PatchListComboBox::~PatchListComboBox()
{
    removeListener (this);
}

void PatchListComboBox::setVisible (bool shouldBeVisible)
{
    followVisibility (shouldBeVisible);
    juce::ComboBox::setVisible (shouldBeVisible);
}

void PatchListComboBox::refill()
{
    juce::StringArray names;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        names.add (processor.getProgramName (i));

    bool same = names.size() == getNumItems();
    for (int i = 0; same && i < names.size(); ++i)
        same = getItemText (i) == names[i];

    if (same)
        return;

    clear (juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        addItem (names[i].isNotEmpty() ? names[i] : juce::String (i), i + 1);

    updateComponent();
}

void PatchListComboBox::updateComponent()
{
    if (isPopupActive())
        return;

    // No current program (a patch that failed to load) shows as no selection.
    const int program = processor.getCurrentProgram();
    if (getSelectedId() - 1 != program)
        setSelectedId (program + 1, juce::dontSendNotification);
}

void PatchListComboBox::comboBoxChanged (juce::ComboBox*)
{
    const int id = getSelectedId();
    if (id <= 0 || id - 1 == processor.getCurrentProgram())
        return;

    processor.setCurrentProgram (id - 1);
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}
