#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The options of a command-line tool: "--name value" pairs and bare "--flag"s, each
// named in advance, so that a misspelt option is an error instead of being ignored.
class CommandLine
{
public:
    CommandLine (const juce::StringArray& args,
                 const juce::StringArray& optionsWithValue,
                 const juce::StringArray& flags);

    bool isValid() const noexcept                 { return error.isEmpty(); }
    const juce::String& getError() const noexcept { return error; }

    bool has (const juce::String& name) const     { return values.count (name) != 0; }
    juce::String get (const juce::String& name, const juce::String& fallback = {}) const;

    // The value as a whole number; false when it is present and not one.
    bool getInt (const juce::String& name, int& result) const;
    bool getDouble (const juce::String& name, double& result) const;

    static juce::StringArray fromMain (int argc, char** argv);

private:
    std::map<juce::String, juce::String> values;
    juce::String error;
};
