#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// What a control shows and how it is made.
enum class EditorElementKind
{
    label,          // a caption: its entry's "param" is the text
    aboutButton,    // opens the about box
    keyboard,       // the on-screen keyboard, marking the play and keyswitch ranges
    soundSetList,   // the current patch's sound sets by name
    patchList,      // the host's programs by name; picking one changes the program
    integerKnob,
    realKnob,       // the parameter's own value and unit, to the element's decimals
    decibelKnob,    // a gain factor shown in decibels
    percentKnob,    // -1..1 shown in percent
    toggle,
    choiceList
};

// One named element an editor window can hold. A setup document shows it by
// giving an "Element" entry of that name; a control is bound to the host
// parameter whose ID it names.
struct EditorElement
{
    std::string name;
    EditorElementKind kind;
    juce::String parameterID;
    const char* suffix = "";
    // Gains and times spend more of the knob's travel on small values.
    float skew = 1.0f;
    // Decimals a real-valued knob shows (0: whole numbers).
    int decimals = 3;
};

// Every element, in the order the window makes them (later ones lie above
// earlier ones).
const std::vector<EditorElement>& editorElements();
