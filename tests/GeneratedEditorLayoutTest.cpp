#include <gtest/gtest.h>

#include "Limits.h"
#include "editor/EditorElements.h"
#include "editor/GeneratedEditorLayout.h"

#include <set>

namespace
{
juce::Rectangle<int> boundsOf (const UIElementConfig& e) { return { e.x, e.y, e.w, e.h }; }
} // namespace

// At every size the host may give, each control lies inside the window and
// inside one panel (the header's lie above them), apart from every other.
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
    {
        SCOPED_TRACE (size.toString().toStdString());
        const GeneratedEditorLayout layout (size.x, size.y);
        const juce::Rectangle<int> window (size.x, size.y);
        const auto& entries = layout.getEntries();
        ASSERT_EQ (entries.size(), 29u) << "ten knobs and their labels, three lists and theirs, patch list, about, keyboard";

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
            if (e.name.rfind ("Sl", 0) == 0)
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
    EXPECT_EQ (boundsOf (GeneratedEditorLayout (100, 100).getEntries().back()),
               boundsOf (GeneratedEditorLayout (Limits::minGeneratedEditorWidth, Limits::minGeneratedEditorHeight).getEntries().back()));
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
