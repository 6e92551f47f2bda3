#include "editor/GeneratedEditorLayout.h"

#include "Limits.h"

namespace
{
constexpr int margin = 12;
constexpr int gap = 10;
constexpr int padding = 8;
constexpr int headerHeight = 60;
constexpr int titleHeight = 28;
constexpr int captionHeight = 20;
constexpr int labelHeight = 16;
// A knob with its value box below it (the box is 70 x 15 pixels).
constexpr int knobWidth = 80;
constexpr int knobHeight = 62;
constexpr int listHeight = 24;
constexpr int choicesHeight = captionHeight + labelHeight + listHeight + padding;
// Two knob cells and the panel's padding: the filter panel takes no more of
// the choices' row than its knobs need.
constexpr int filterPanelWidth = 2 * (knobWidth + gap) + 2 * padding;
constexpr int patchListWidth = 220;
constexpr int patchCaptionWidth = 48;
constexpr int aboutWidth = 80;
constexpr int headerControlHeight = 26;
constexpr int minKeyboardHeight = 60;
// Taller keys play no better; the rest of a tall window goes to the knobs.
constexpr int maxKeyboardHeight = 200;

// Each knob: its element, its label's element and the label's text.
const char* const levelKnobs[5][3] = {
    { "SlGain", "LbGain", "Gain" },
    { "SlPan", "LbPan", "Pan" },
    { "SlTuneSt", "LbTuneSt", "Transpose" },
    { "SlTune", "LbTune", "Fine tune" },
    { "SlVelSens", "LbVelSens", "Velocity" },
};

const char* const envelopeKnobs[5][3] = {
    { "SlEnvAttack", "LbEnvAttack", "Attack" },
    { "SlEnvHold", "LbEnvHold", "Hold" },
    { "SlEnvDecay", "LbEnvDecay", "Decay" },
    { "SlEnvSustain", "LbEnvSustain", "Sustain" },
    { "SlEnvRelease", "LbEnvRelease", "Release" },
};

const char* const filterKnobs[2][3] = {
    { "cutoffKnob", "cutoffLabel", "Cutoff" },
    { "resonanceKnob", "resonanceLabel", "Resonance" },
};

const char* const choices[3][3] = {
    { "CbLegatoMode", "LbLegatoMode", "Legato" },
    { "CbPitchWheelMode", "LbPitchWheelMode", "Pitch wheel" },
    { "CbSoundSet", "LbSoundSet", "Sound set" },
};

juce::StringArray lines (const std::string& aboutText)
{
    return juce::StringArray::fromLines (juce::String::fromUTF8 (aboutText.data(), (int) aboutText.size()));
}

int firstLineWithText (const juce::StringArray& text)
{
    for (int i = 0; i < text.size(); ++i)
        if (text[i].trim().isNotEmpty())
            return i;
    return -1;
}
} // namespace

const char* const GeneratedEditorLayout::lookName = "generated";

GeneratedEditorLayout::GeneratedEditorLayout (int width, int height, bool withFilterKnobs)
{
    width = juce::jlimit (Limits::minGeneratedEditorWidth, Limits::maxGeneratedEditorWidth, width);
    height = juce::jlimit (Limits::minGeneratedEditorHeight, Limits::maxGeneratedEditorHeight, height);
    auto area = juce::Rectangle<int> (width, height).reduced (margin);

    // Header: the name and summary on the left, the patch list and the about
    // button on the right.
    auto header = area.removeFromTop (headerHeight);
    auto controls = header.removeFromTop (headerControlHeight);
    add ("BuAbout", controls.removeFromRight (aboutWidth), "About");
    controls.removeFromRight (padding);
    add ("patchList", controls.removeFromRight (patchListWidth));
    patchCaptionArea = controls.removeFromRight (patchCaptionWidth);
    controls.removeFromRight (gap);
    titleArea = controls.withHeight (titleHeight);
    summaryArea = juce::Rectangle<int> (header.getX(), titleArea.getBottom(), titleArea.getWidth(),
                                        header.getBottom() - titleArea.getBottom());
    area.removeFromTop (gap);

    // The keyboard takes what the other panels leave, up to its tallest; a
    // taller window gives the rest to the knob panels. The filter knobs make
    // the choices' row as tall as a row of knobs.
    const int knobPanelHeight = captionHeight + labelHeight + knobHeight + padding;
    const int choicesRowHeight = withFilterKnobs ? knobPanelHeight : choicesHeight;
    const int keyboardChrome = captionHeight + padding;
    const int spare = area.getHeight() - (knobPanelHeight + gap + choicesRowHeight + gap + keyboardChrome);
    const int keyboardHeight = juce::jlimit (minKeyboardHeight, maxKeyboardHeight, spare);

    auto knobRow = area.removeFromTop (knobPanelHeight + juce::jmax (0, spare - keyboardHeight));
    const auto levelPanel = knobRow.removeFromLeft ((knobRow.getWidth() - gap) / 2);
    knobRow.removeFromLeft (gap);
    panels.push_back ({ levelPanel, "Level and tuning" });
    panels.push_back ({ knobRow, "Envelope" });
    layOutKnobs (levelPanel, levelKnobs);
    layOutKnobs (knobRow, envelopeKnobs);
    area.removeFromTop (gap);

    auto choicesRow = area.removeFromTop (choicesRowHeight);
    if (withFilterKnobs)
    {
        const auto filterPanel = choicesRow.removeFromRight (filterPanelWidth);
        choicesRow.removeFromRight (gap);
        layOutChoices (choicesRow);
        panels.push_back ({ filterPanel, "Filter" });
        layOutKnobs (filterPanel, filterKnobs);
    }
    else
    {
        layOutChoices (choicesRow);
    }

    area.removeFromTop (gap);
    auto keyboardPanel = area;
    panels.push_back ({ keyboardPanel, "Keyboard" });
    legendArea = keyboardPanel.removeFromTop (captionHeight).reduced (padding, 0).withTrimmedLeft (80);
    add ("CoMidiKeyboard", keyboardPanel.reduced (padding, 0).withTrimmedBottom (padding).withHeight (keyboardHeight));
}

void GeneratedEditorLayout::layOutChoices (juce::Rectangle<int> panel)
{
    // The lists sit at the middle of a panel taller than they are.
    panels.push_back ({ panel, "Playing" });
    auto row = panel.withTrimmedTop (captionHeight).reduced (padding, 0).withTrimmedBottom (padding);
    row = row.withSizeKeepingCentre (row.getWidth(), labelHeight + listHeight);
    const int columnWidth = (row.getWidth() - 2 * gap) / 3;

    for (const auto& choice : choices)
    {
        auto column = row.removeFromLeft (columnWidth);
        row.removeFromLeft (gap);
        add (choice[1], column.removeFromTop (labelHeight), choice[2]);
        add (choice[0], column.removeFromTop (listHeight));
    }
}

template <size_t numKnobs>
void GeneratedEditorLayout::layOutKnobs (juce::Rectangle<int> panel, const char* const (&knobs)[numKnobs][3])
{
    // The cells share the panel's width; each knob sits at the middle of its
    // cell, its label above it.
    auto cells = panel.withTrimmedTop (captionHeight).reduced (padding, 0).withTrimmedBottom (padding);
    const int cellWidth = cells.getWidth() / (int) numKnobs;
    const int top = cells.getY() + (cells.getHeight() - labelHeight - knobHeight) / 2;

    for (size_t i = 0; i < numKnobs; ++i)
    {
        const juce::Rectangle<int> cell (cells.getX() + (int) i * cellWidth, top, cellWidth, labelHeight + knobHeight);
        add (knobs[i][1], cell.withHeight (labelHeight), knobs[i][2]);
        add (knobs[i][0], cell.withTrimmedTop (labelHeight).withSizeKeepingCentre (juce::jmin (knobWidth, cellWidth), knobHeight),
             "", true);
    }
}

void GeneratedEditorLayout::add (const char* name, juce::Rectangle<int> bounds, const char* caption, bool showTextBox)
{
    UIElementConfig entry;
    entry.name = name;
    entry.lookAndFeel = lookName;
    entry.x = bounds.getX();
    entry.y = bounds.getY();
    entry.w = bounds.getWidth();
    entry.h = bounds.getHeight();
    entry.param = caption;
    entry.visible = true;
    entry.showTextBox = showTextBox;
    entries.push_back (entry);
}

void GeneratedEditorLayout::configure (UIConfig& config) const
{
    for (auto entry : entries)
        config.addElementConfig (entry);
}

juce::String GeneratedEditorLayout::titleOf (const std::string& aboutText, const juce::String& fallback)
{
    const auto text = lines (aboutText);
    const int first = firstLineWithText (text);
    return first >= 0 ? text[first].trim() : fallback;
}

juce::String GeneratedEditorLayout::summaryOf (const std::string& aboutText)
{
    auto text = lines (aboutText);
    const int first = firstLineWithText (text);
    if (first < 0)
        return {};

    text.removeRange (0, first + 1);
    text.trim();
    text.removeEmptyStrings();

    // A line that breaks off mid-sentence runs on; whole lines (an author, a
    // licence) stand apart.
    juce::String summary;
    for (const auto& line : text)
    {
        if (summary.isNotEmpty())
        {
            const auto last = summary.getLastCharacter();
            const bool runsOn = juce::String (",;:-(").containsChar (last)
                                || (juce::CharacterFunctions::isLowerCase (last) && juce::CharacterFunctions::isLowerCase (line[0]));
            // The dot stays with the line before it when the text wraps.
            summary << (runsOn ? juce::String (" ") : juce::String::fromUTF8 ("\xc2\xa0\xc2\xb7 "));
        }
        summary << line;
    }

    return summary;
}
