#pragma once

#include "editor/UIConfiguration.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

// The window of an instrument whose setup document has no "UI" section, laid
// out for one window size: a header with the instrument's name, a line of its
// about text, the patch list and the about button; a panel of the patch's
// level and tuning knobs and one of its envelope knobs; a panel of the
// legato, pitch-wheel and sound-set choices, and beside it, for an instrument
// with a filter, one of the cutoff and resonance offsets; and the keyboard.
// The controls are the elements a setup document could name ("SlGain",
// "patchList", ...), so the editor makes and binds them as it makes a
// maker's, in the look this layout names; only their places change with the
// size.
//
// A value type; any thread.
class GeneratedEditorLayout
{
public:
    // The name under which the configuration holds the layout's look.
    static const char* const lookName;

    // A rectangle drawn under the controls, with its caption along its top.
    struct Panel
    {
        juce::Rectangle<int> area;
        juce::String caption;
    };

    // Sizes outside the generated window's limits are laid out as the limit.
    // The filter knobs are shown only for an instrument that has a filter
    // (PatchBank::hasAnyFilter): elsewhere they would move nothing.
    GeneratedEditorLayout (int width, int height, bool withFilterKnobs);

    // One entry per element, placed, visible and in the layout's look.
    const std::vector<UIElementConfig>& getEntries() const noexcept { return entries; }
    const std::vector<Panel>& getPanels() const noexcept { return panels; }
    juce::Rectangle<int> getTitleArea() const noexcept { return titleArea; }
    juce::Rectangle<int> getSummaryArea() const noexcept { return summaryArea; }
    juce::Rectangle<int> getPatchCaptionArea() const noexcept { return patchCaptionArea; }
    // Where the keyboard's colours are explained, in its panel's caption row.
    juce::Rectangle<int> getLegendArea() const noexcept { return legendArea; }

    // Fills an emptied configuration with the entries at this size; the caller
    // registers the look under lookName.
    void configure (UIConfig& config) const;

    // The header's words, from the about text: its first line that holds any
    // is the instrument's name (importers write the source's name there), or
    // the fallback when there is none; the lines after it, joined, are the
    // summary.
    static juce::String titleOf (const std::string& aboutText, const juce::String& fallback);
    static juce::String summaryOf (const std::string& aboutText);

private:
    void add (const char* name, juce::Rectangle<int> bounds, const char* caption = "", bool showTextBox = false);
    template <size_t numKnobs>
    void layOutKnobs (juce::Rectangle<int> panel, const char* const (&knobs)[numKnobs][3]);
    void layOutChoices (juce::Rectangle<int> panel);

    std::vector<UIElementConfig> entries;
    std::vector<Panel> panels;
    juce::Rectangle<int> titleArea, summaryArea, patchCaptionArea, legendArea;
};
