/*
 * Exercises a store of interface settings that owns its look-and-feel objects and finds them and
 * its elements by name. A look that counts destructions shows when ownership ends: on cleanup, on
 * replacement or with the store itself.
 */
#include <gtest/gtest.h>

#include "editor/UIConfiguration.h"

namespace
{
// A look that counts its own destruction, to see who owns it.
struct CountedLook : juce::LookAndFeel_V3
{
    explicit CountedLook (int& destroyedCounter) : destroyed (destroyedCounter) {}
    ~CountedLook() override { ++destroyed; }
    // The counter must outlive the look, so each test declares it before the config, which is then
    // destroyed first.
    int& destroyed;
};
} // namespace

TEST (UIConfig, CleanupDropsElementsAndLooksButKeepsWindowValues)
{
    int destroyed = 0;
    UIConfig config;
    config.w = 800;
    config.showBackground = true;
    config.aboutText = "about";
    UIElementConfig element;
    element.name = "SlGain";
    config.addElementConfig (element);
    std::string name = "knob";
    config.addLookAndFeel (name, std::make_unique<CountedLook> (destroyed));

    config.cleanup();

    EXPECT_TRUE (config.elementConfigs.empty());
    EXPECT_EQ (config.getElementConfig ("SlGain"), nullptr);
    EXPECT_EQ (config.getLookAndFeel (name), nullptr);
    EXPECT_EQ (destroyed, 1);
    EXPECT_EQ (config.w, 800);
    EXPECT_TRUE (config.showBackground);
    EXPECT_EQ (config.aboutText, "about");
}

TEST (UIConfig, LooksAreOwnedAndReplacedByName)
{
    int destroyed = 0;
    {
        UIConfig config;
        std::string name = "knob";
        auto first = std::make_unique<CountedLook> (destroyed);
        // Taken before the move, which leaves the unique_ptr null; used only to compare addresses.
        auto* firstLook = first.get();
        config.addLookAndFeel (name, std::move (first));
        EXPECT_EQ (config.getLookAndFeel (name), firstLook);

        auto second = std::make_unique<CountedLook> (destroyed);
        auto* secondLook = second.get();
        config.addLookAndFeel (name, std::move (second));
        // The replaced look dies at once, while the config still lives; the second follows when
        // the scope closes.
        EXPECT_EQ (destroyed, 1);
        EXPECT_EQ (config.getLookAndFeel (name), secondLook);
    }
    EXPECT_EQ (destroyed, 2);
}

TEST (UIConfig, FirstElementOfANameIsFound)
{
    UIConfig config;
    UIElementConfig a;
    a.name = "LbPan";
    a.x = 1;
    // A copy under the same name, so only x tells which one the lookup returned.
    UIElementConfig b = a;
    b.x = 2;
    config.addElementConfig (a);
    config.addElementConfig (b);

    ASSERT_NE (config.getElementConfig ("LbPan"), nullptr);
    EXPECT_EQ (config.getElementConfig ("LbPan")->x, 1);
    // Names match by exact case.
    EXPECT_EQ (config.getElementConfig ("lbpan"), nullptr);
    EXPECT_FALSE (UIElementConfig().hasBounds());
    EXPECT_FALSE (UIElementConfig().hasSize());
}
