#include "editor/UIConfiguration.h"

UIConfig::~UIConfig()
{
    cleanup();
}

void UIConfig::cleanup()
{
    elementConfigs.clear();
    for (auto& entry : lookAndFeels)
        delete entry.second;
    lookAndFeels.clear();
}

void UIConfig::addElementConfig (UIElementConfig& config)
{
    elementConfigs.push_back (config);
}

UIElementConfig* UIConfig::getElementConfig (std::string name)
{
    for (auto& config : elementConfigs)
        if (config.name == name)
            return &config;
    return nullptr;
}

juce::LookAndFeel* UIConfig::getLookAndFeel (std::string& name)
{
    const auto it = lookAndFeels.find (name);
    return it == lookAndFeels.end() ? nullptr : it->second;
}

void UIConfig::addLookAndFeel (std::string& name, juce::LookAndFeel* lookAndFeel)
{
    auto& slot = lookAndFeels[name];
    if (slot != lookAndFeel)
        delete slot;
    slot = lookAndFeel;
}
