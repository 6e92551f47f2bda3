#include "editor/UIConfiguration.h"

UIConfig::~UIConfig()
{
    cleanup();
}

void UIConfig::cleanup()
{
    elementConfigs.clear();
    lookAndFeels.clear();
}

void UIConfig::addElementConfig (UIElementConfig& config)
{
    elementConfigs.push_back (config);
}

UIElementConfig* UIConfig::getElementConfig (const std::string& name)
{
    for (auto& config : elementConfigs)
        if (config.name == name)
            return &config;
    return nullptr;
}

juce::LookAndFeel* UIConfig::getLookAndFeel (const std::string& name)
{
    const auto it = lookAndFeels.find (name);
    return it == lookAndFeels.end() ? nullptr : it->second.get();
}

void UIConfig::addLookAndFeel (const std::string& name, std::unique_ptr<juce::LookAndFeel> lookAndFeel)
{
    lookAndFeels[name] = std::move (lookAndFeel);
}
