#include "editor/UIConfiguration.h"

#include <utility>

UIConfig::~UIConfig()
{
    cleanup();
}

void UIConfig::cleanup()
{
    elementConfigs.clear();
    lookAndFeels.clear();
    layoutGiven = false;
}

void UIConfig::addElementConfig (UIElementConfig& config)
{
    elementConfigs.push_back (config);
}

UIElementConfig* UIConfig::getElementConfig (const std::string& name)
{
    // The search lives in the const overload; the cast only takes off the constness that as_const
    // added.
    return const_cast<UIElementConfig*> (std::as_const (*this).getElementConfig (name));
}

const UIElementConfig* UIConfig::getElementConfig (const std::string& name) const
{
    for (auto& config : elementConfigs)
        if (config.name == name)
            return &config;
    return nullptr;
}

juce::LookAndFeel* UIConfig::getLookAndFeel (const std::string& name) const
{
    const auto it = lookAndFeels.find (name);
    return it == lookAndFeels.end() ? nullptr : it->second.get();
}

void UIConfig::addLookAndFeel (const std::string& name, std::unique_ptr<juce::LookAndFeel> lookAndFeel)
{
    lookAndFeels[name] = std::move (lookAndFeel);
}
