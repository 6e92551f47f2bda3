#pragma once

#include "Limits.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The configuration of one named element of the editor window. -1 marks an
// unset position or size.
struct UIElementConfig
{
    std::string name;
    std::string lookAndFeel;
    int32_t x = -1;
    int32_t y = -1;
    int32_t w = -1;
    int32_t h = -1;
    int32_t sizeX = -1;
    int32_t sizeY = -1;
    std::string param;
    bool visible = true;
    bool showTextBox = false;

    bool hasBounds() const noexcept { return x >= 0 && y >= 0 && w >= 0 && h >= 0; }
    bool hasSize() const noexcept { return sizeX >= 0 && sizeY >= 0; }
};

// Layout, looks and about text of the editor, read from the setup document.
// Owns every look registered in it.
//
// Threads: message thread only (loading, reload-UI, the editor).
class UIConfig
{
public:
    UIConfig() = default;
    ~UIConfig();

    // Empties the elements and destroys the looks, and forgets whether a
    // "UI" section was read. The window size, the flags, the about rectangle
    // and the about text keep their values, so a reloaded document without
    // those sections keeps the previous ones.
    void cleanup();

    void addElementConfig (UIElementConfig& config);
    // First element with exactly this name, or nullptr. Valid until the next
    // addElementConfig or cleanup.
    UIElementConfig* getElementConfig (const std::string& name);
    const UIElementConfig* getElementConfig (const std::string& name) const;

    juce::LookAndFeel* getLookAndFeel (const std::string& name) const;
    // Takes ownership; a look already registered under the name is destroyed.
    void addLookAndFeel (const std::string& name, std::unique_ptr<juce::LookAndFeel> lookAndFeel);

    std::vector<UIElementConfig> elementConfigs;
    int32_t w = Limits::unconfiguredEditorWidth;
    int32_t h = Limits::unconfiguredEditorHeight;
    bool showBackground = false;
    bool showReloadPatchesButton = false;
    bool showReloadUIButton = false;
    int32_t aboutX = 0;
    int32_t aboutY = 0;
    int32_t aboutH = 0;
    int32_t aboutW = 0;
    std::map<std::string, std::unique_ptr<juce::LookAndFeel>> lookAndFeels;
    std::string aboutText;
    // The document read last had a "UI" section: the window is its maker's.
    // Without one the editor lays out a window of its own.
    bool layoutGiven = false;

private:
    JUCE_DECLARE_NON_COPYABLE (UIConfig)
};
