#include <gtest/gtest.h>

#include "Limits.h"
#include "editor/EditorElements.h"
#include "editor/GeneratedEditorLayout.h"

#include <set>

namespace
{
juce::Rectangle<int> boundsOf (const UIElementConfig& e) { return { e.x, e.y, e.w, e.h }; }
} // namespace

// At every size the host may give, with and without the filter knobs, each
// control lies inside the window and inside one panel (the header's lie above
// them), apart from every other.
TEST (GeneratedEditorLayout, PlacesEveryControlApartAndInsideTheWindowAtEverySize)
{
    const juce::Point<int> sizes[] = {
        { Limits::minGeneratedEditorWidth, Limits::minGeneratedEditorHeight },
        { Limits::generatedEditorWidth, Limits::generatedEditorHeight },
        { 1280, 500 },
        { 900, 1000 },
        { Limits::maxGeneratedEditorWidth, Limits::maxGeneratedEditorHeight },
    };

    std::set<std::string> known;
    for (const auto& e : editorElements())
        known.insert (e.name);

    for (const auto& size : sizes)
    for (const bool withFilter : { false, true })
    {
        SCOPED_TRACE (size.toString().toStdString() + (withFilter ? " with the filter knobs" : ""));
        const GeneratedEditorLayout layout (size.x, size.y, withFilter);
        const juce::Rectangle<int> window (size.x, size.y);
        const auto& entries = layout.getEntries();
        ASSERT_EQ (entries.size(), withFilter ? 33u : 29u)
            << "ten knobs (and two for the filter) and their labels, three lists and theirs, patch list, about, keyboard";

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto& e = entries[i];
            SCOPED_TRACE (e.name);
            EXPECT_EQ (known.count (e.name), 1u) << "an element a document could name";
            EXPECT_TRUE (e.visible && e.hasBounds());
            EXPECT_EQ (e.lookAndFeel, GeneratedEditorLayout::lookName);
            EXPECT_TRUE (window.contains (boundsOf (e)));
            EXPECT_GT (e.w * e.h, 0);

            for (size_t j = i + 1; j < entries.size(); ++j)
                EXPECT_FALSE (boundsOf (e).intersects (boundsOf (entries[j]))) << entries[j].name;

            int panels = 0;
            for (const auto& p : layout.getPanels())
                panels += p.area.contains (boundsOf (e)) ? 1 : 0;
            const bool inHeader = e.y < layout.getPanels().front().area.getY();
            EXPECT_EQ (panels, inHeader ? 0 : 1);
        }

        // Knobs keep their value boxes (70 pixels wide) and the keyboard stays playable.
        for (const auto& e : entries)
        {
            if (e.name.rfind ("Sl", 0) == 0 || e.name.find ("Knob") != std::string::npos)
            {
                EXPECT_TRUE (e.showTextBox) << e.name;
                EXPECT_GE (e.w, 70) << e.name;
            }
            if (e.name == "CoMidiKeyboard")
            {
                EXPECT_GE (e.h, 60);
            }
        }

        EXPECT_FALSE (layout.getTitleArea().isEmpty());
        EXPECT_TRUE (window.contains (layout.getTitleArea()));
    }

    // A size beyond the limits is laid out as the limit.
    EXPECT_EQ (boundsOf (GeneratedEditorLayout (100, 100, false).getEntries().back()),
               boundsOf (GeneratedEditorLayout (Limits::minGeneratedEditorWidth, Limits::minGeneratedEditorHeight, false).getEntries().back()));
}

// The filter knobs take a panel beside the lists and leave every other
// control as it is, but for the lists and the keyboard, which make room.
TEST (GeneratedEditorLayout, TheFilterKnobsTakeAPanelBesideTheLists)
{
    const GeneratedEditorLayout plain (Limits::generatedEditorWidth, Limits::generatedEditorHeight, false);
    const GeneratedEditorLayout filtered (Limits::generatedEditorWidth, Limits::generatedEditorHeight, true);

    const auto entryOf = [] (const GeneratedEditorLayout& layout, const std::string& name)
    {
        for (const auto& e : layout.getEntries())
            if (e.name == name)
                return boundsOf (e);
        ADD_FAILURE() << "no entry " << name;
        return juce::Rectangle<int>();
    };
    const auto panelOf = [] (const GeneratedEditorLayout& layout, const juce::String& caption)
    {
        for (const auto& p : layout.getPanels())
            if (p.caption == caption)
                return p.area;
        return juce::Rectangle<int>();
    };

    for (const char* name : { "SlGain", "SlVelSens", "SlEnvAttack", "SlEnvRelease", "patchList", "BuAbout" })
        EXPECT_EQ (entryOf (filtered, name), entryOf (plain, name)) << name;

    EXPECT_TRUE (panelOf (plain, "Filter").isEmpty());
    const auto filter = panelOf (filtered, "Filter");
    const auto playing = panelOf (filtered, "Playing");
    EXPECT_EQ (filter.getY(), playing.getY());
    EXPECT_EQ (filter.getHeight(), playing.getHeight());
    EXPECT_LT (playing.getRight(), filter.getX());
    EXPECT_EQ (filter.getRight(), panelOf (filtered, "Envelope").getRight());

    for (const char* name : { "cutoffKnob", "resonanceKnob", "cutoffLabel", "resonanceLabel" })
        EXPECT_TRUE (filter.contains (entryOf (filtered, name))) << name;
    EXPECT_EQ (entryOf (filtered, "cutoffKnob").getY(), entryOf (filtered, "SlGain").getY() + playing.getY() - panelOf (filtered, "Level and tuning").getY())
        << "the filter knobs sit in their panel as the level knobs sit in theirs";

    // The lists stay at the middle of their taller panel; the keyboard gives up the height.
    EXPECT_EQ (entryOf (filtered, "CbLegatoMode").getCentreY() - playing.getCentreY(),
               entryOf (plain, "CbLegatoMode").getCentreY() - panelOf (plain, "Playing").getCentreY());
    EXPECT_LT (entryOf (filtered, "CoMidiKeyboard").getHeight(), entryOf (plain, "CoMidiKeyboard").getHeight());
    EXPECT_EQ (entryOf (filtered, "CoMidiKeyboard").getBottom(), entryOf (plain, "CoMidiKeyboard").getBottom());
}

TEST (GeneratedEditorLayout, TakesTheNameAndSummaryFromTheAboutText)
{
    struct Case { const char* about; const char* title; const char* summary; };
    const Case cases[] = {
        { "", "Fallback", "" },
        { "\n  \n", "Fallback", "" },
        { "Colombo Kit\n", "Colombo Kit", "" },
        { "\n  Colombo Kit \nby A. Drummer,\n\nGPL 2\n", "Colombo Kit", "by A. Drummer, GPL 2" },
        { "Kit\nby A. Drummer\nLicence: GPL\nrecorded in the\nsmall room.", "Kit", "by A. Drummer\xc2\xa0\xc2\xb7 Licence: GPL\xc2\xa0\xc2\xb7 recorded in the small room." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.about);
        EXPECT_EQ (GeneratedEditorLayout::titleOf (c.about, "Fallback"), c.title);
        EXPECT_EQ (GeneratedEditorLayout::summaryOf (c.about), juce::String::fromUTF8 (c.summary));
    }
}
