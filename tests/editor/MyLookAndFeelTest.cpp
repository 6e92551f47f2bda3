/*
 * Draws knobs and toggle buttons through the look under test into images and compares the pixels
 * with what a film strip, or the base look, should give. A painted strip pixel can be read back as
 * frame, column and row, which shows both the frame chosen and where it landed. Frame choice is
 * also tested on its own as plain arithmetic. The last test covers the look before a strip is set,
 * then the replacing of one strip by another.
 */
#include <gtest/gtest.h>

#include "Pictures.h"
#include "editor/MyLookAndFeel.h"

#include <cmath>
#include <limits>

using Pictures::StripPixel;

//==============================================================================
struct FrameCase
{
    // Becomes part of the test's name, so it must be unique and use just letters, digits and
    // underscores.
    const char* name;
    int frames;
    float position;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrameCase. Without it a failing case would be shown as raw bytes.
void PrintTo (const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameChoice : public ::testing::TestWithParam<FrameCase> {};

TEST_P (FrameChoice, PicksTheFrameForAPosition)
{
    const auto& c = GetParam();
    EXPECT_EQ (FilmStrip::frameIndexFor (c.position, c.frames), c.expected);
}

// The expected index is frames times position, truncated, minus one, then held to the frames that
// exist. With 10 frames, 0.19 gives 1.9, then 1, then 0; 0.2 gives 2 and so 1; 1.5 gives 14, held
// to 9. Zero frames gives -1, held to 0, and a position that is not a number also ends at 0.
INSTANTIATE_TEST_SUITE_P (Positions, FrameChoice, ::testing::Values (
    FrameCase { "Start", 101, 0.0f, 0 },
    FrameCase { "Middle", 101, 0.5f, 49 },            // 50.5 truncated, minus one
    FrameCase { "End", 101, 1.0f, 100 },
    FrameCase { "FirstFrameCoversTwoSteps", 10, 0.19f, 0 },
    FrameCase { "SecondFrameFromTwoSteps", 10, 0.2f, 1 },
    FrameCase { "LastFrameOnlyAtTheEnd", 10, 0.999f, 8 },
    FrameCase { "TwoFramesBelowEnd", 2, 0.99f, 0 },
    FrameCase { "TwoFramesAtEnd", 2, 1.0f, 1 },
    FrameCase { "OneFrame", 1, 1.0f, 0 },
    FrameCase { "NoFrames", 0, 0.7f, 0 },
    FrameCase { "BelowRange", 10, -0.5f, 0 },
    FrameCase { "AboveRange", 10, 1.5f, 9 },
    FrameCase { "NotANumber", 10, std::numeric_limits<float>::quiet_NaN(), 0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================

TEST (MyLookAndFeel, KnobShowsOneUnscaledFrameCentredAcrossIt)
{
    auto picture = Pictures::strip (40, 40, 11);
    MyLookAndFeel look;
    look.setRotarySliderKnobManImage (&picture, 40, 40, 11);

    struct Case { const char* what; int knobWidth; double value; int frame; int left; };
    // The last value is half the spare width, truncated: (80 - 40) / 2 = 20, (41 - 40) / 2 = 0 and
    // (30 - 40) / 2 = -5, where the frame hangs over both sides.
    const Case cases[] = {
        { "80-wide knob at rest", 80, 0.0, 0, 20 },
        { "80-wide knob half way", 80, 0.5, 4, 20 },     // 11 * 0.5 = 5.5 -> 5 - 1
        { "80-wide knob at the end", 80, 1.0, 10, 20 },
        { "41-wide knob", 41, 1.0, 10, 0 },
        { "frame wider than the knob", 30, 0.0, 0, -5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Slider knob (juce::Slider::Rotary, juce::Slider::NoTextBox);
        knob.setRange (0.0, 1.0);
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setSize (c.knobWidth, 60);
        knob.setLookAndFeel (&look);

        const auto painted = Pictures::paint (knob);

        // With left at -5 the first five columns of the frame fall outside the knob, so column 0
        // of the image must show column 5 of the frame.
        const int firstColumn = juce::jmax (0, c.left);
        EXPECT_EQ (Pictures::stripPixelAt (painted, firstColumn, 0), (StripPixel { c.frame, firstColumn - c.left, 0 }));
        EXPECT_EQ (Pictures::stripPixelAt (painted, firstColumn + 7, 39), (StripPixel { c.frame, firstColumn + 7 - c.left, 39 }));
        EXPECT_TRUE (Pictures::isTransparent (painted, firstColumn, 40)) << "drawn at its own height, not stretched";
        if (c.left > 0)
        {
            EXPECT_TRUE (Pictures::isTransparent (painted, c.left - 1, 10));
        }
        if (c.left + 40 < c.knobWidth)
        {
            EXPECT_TRUE (Pictures::isTransparent (painted, c.left + 40, 10)) << "drawn at its own width";
        }

        knob.setLookAndFeel (nullptr);
    }
}

TEST (MyLookAndFeel, ToggleShowsFirstFrameOffAndLastFrameOnWhateverTheMouseDoes)
{
    auto picture = Pictures::strip (20, 20, 2);
    MyLookAndFeel look;
    look.setToggleButtonKnobManImage (&picture, 20, 20, 2);

    juce::ToggleButton button ("A caption that is not drawn");
    button.setSize (60, 30);

    for (const bool on : { false, true })
    {
        for (const bool over : { false, true })
        {
            SCOPED_TRACE (juce::String ("on ") + (on ? "1" : "0") + " over " + (over ? "1" : "0"));
            button.setToggleState (on, juce::dontSendNotification);
            juce::Image painted (juce::Image::ARGB, 60, 30, true);
            {
                // The inner scope ends the Graphics before pixels are read, so that its drawing
                // has reached the image.
                juce::Graphics g (painted);
                look.drawToggleButton (g, button, over, over);
            }

            // The 20-wide frame is centred in 60 and starts at the top, so it covers columns 20 to
            // 39 and rows 0 to 19. Two opposite corners pin down its place and scale.
            EXPECT_EQ (Pictures::stripPixelAt (painted, 20, 0), (StripPixel { on ? 1 : 0, 0, 0 }));
            EXPECT_EQ (Pictures::stripPixelAt (painted, 39, 19), (StripPixel { on ? 1 : 0, 19, 19 }));
            // Nothing else: no caption, no tick box.
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 60; ++x)
                    if (x < 20 || x >= 40 || y >= 20)
                    {
                        // Stops at the first stray pixel: 1400 of the 1800 pixels lie outside the
                        // frame, and each could report a failure of its own.
                        ASSERT_TRUE (Pictures::isTransparent (painted, x, y)) << x << ", " << y;
                    }
        }
    }
}

TEST (MyLookAndFeel, PictureShorterThanAFrameDrawsWhatExists)
{
    // A 64 x 30 picture read with 64 x 64 frames gives a strip of 0 frames.
    auto picture = Pictures::strip (64, 30, 1);
    MyLookAndFeel look;
    // The count is 30 / 64 = 0 in whole numbers. The index is then 0 at both ends of the range,
    // and the 30 rows that exist are drawn unscaled, leaving row 30 empty.
    look.setRotarySliderKnobManImage (&picture, 64, 64, 0);

    for (const double value : { 0.0, 1.0 })
    {
        juce::Slider knob (juce::Slider::Rotary, juce::Slider::NoTextBox);
        knob.setRange (0.0, 1.0);
        knob.setValue (value, juce::dontSendNotification);
        knob.setSize (64, 64);
        knob.setLookAndFeel (&look);

        const auto painted = Pictures::paint (knob);
        EXPECT_EQ (Pictures::stripPixelAt (painted, 5, 29), (StripPixel { 0, 5, 29 }));
        EXPECT_TRUE (Pictures::isTransparent (painted, 5, 30));
        knob.setLookAndFeel (nullptr);
    }

    // A strip whose picture did not decode draws nothing and does not fail.
    juce::Image nothing;
    look.setRotarySliderKnobManImage (&nothing, 64, 64, 3);
    juce::Slider knob (juce::Slider::Rotary, juce::Slider::NoTextBox);
    knob.setSize (64, 64);
    knob.setLookAndFeel (&look);
    const auto painted = Pictures::paint (knob);
    EXPECT_TRUE (Pictures::isTransparent (painted, 32, 32));
    knob.setLookAndFeel (nullptr);
}

TEST (MyLookAndFeel, WithoutStripsDrawsExactlyAsTheBaseLook)
{
    MyLookAndFeel mine;
    auto colour = juce::Colour (0xff112233);
    // The same colour goes to all eleven arguments, so the result here does not depend on their
    // order.
    mine.setColours (colour, colour, colour, colour, colour, colour, colour, colour, colour, colour, colour);
    // The base look with the same colours: the colours reach the base drawing
    // (a toggle's tick box takes the text button colour).
    juce::LookAndFeel_V3 base;
    for (const int id : std::initializer_list<int> { juce::Slider::textBoxBackgroundColourId, juce::Slider::textBoxTextColourId,
                          juce::TextEditor::textColourId, juce::Slider::textBoxHighlightColourId,
                          juce::TextEditor::highlightedTextColourId, juce::Slider::textBoxOutlineColourId,
                          juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId,
                          juce::ComboBox::backgroundColourId, juce::PopupMenu::backgroundColourId,
                          juce::TextButton::buttonColourId })
        base.setColour (id, colour);
    base.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);

    auto paintWith = [] (juce::LookAndFeel& look, juce::Component& component)
    {
        // Both looks paint the same component in the same state, so a difference in pixels comes
        // from the look.
        component.setLookAndFeel (&look);
        auto image = Pictures::paint (component);
        component.setLookAndFeel (nullptr);
        return image;
    };

    juce::Slider knob (juce::Slider::Rotary, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.3, juce::dontSendNotification);
    knob.setSize (50, 50);
    EXPECT_TRUE (Pictures::samePixels (paintWith (mine, knob), paintWith (base, knob)));

    juce::ToggleButton toggle ("Mono");
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.setSize (80, 24);
    EXPECT_TRUE (Pictures::samePixels (paintWith (mine, toggle), paintWith (base, toggle)));

    // Setting a strip again replaces the record.
    auto picture = Pictures::strip (10, 10, 3);
    mine.setRotarySliderKnobManImage (&picture, 10, 10, 3);
    // Reads the same 30 rows as six frames of 5 instead of three of 10, so leftovers of the first
    // call would show in either number.
    mine.setRotarySliderKnobManImage (&picture, 10, 5, 6);
    ASSERT_NE (mine.getRotaryStrip(), nullptr);
    EXPECT_EQ (mine.getRotaryStrip()->frameHeight, 5);
    EXPECT_EQ (mine.getRotaryStrip()->frameCount, 6);
}
