/*
 * Parses arguments into a map from option name to text, which the getters convert on demand.
 * Parsing stops at the first bad argument and sets error, while values read before it stay in the
 * map.
 */
#include "CommandLine.h"

CommandLine::CommandLine (const juce::StringArray& args,
                          const juce::StringArray& optionsWithValue,
                          const juce::StringArray& flags)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (optionsWithValue.contains (arg))
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return;
            }

            // Takes the next argument whatever it looks like, even another option's name, and
            // skips it in the loop. A repeated option keeps its last value.
            values[arg] = args[++i];
        }
        else if (flags.contains (arg))
        {
            values[arg] = "1";
        }
        else
        {
            error = "unknown argument " + arg.quoted();
            return;
        }
    }
}

juce::String CommandLine::get (const juce::String& name, const juce::String& fallback) const
{
    const auto it = values.find (name);
    return it != values.end() ? it->second : fallback;
}

bool CommandLine::getInt (const juce::String& name, int& result) const
{
    // An absent option counts as success and leaves result untouched, so the caller can set its
    // default there beforehand.
    if (! has (name))
        return true;

    const auto text = get (name).trim();

    // A minus is accepted only at index 0: "-5" passes, "5-3" does not.
    if (text.isEmpty() || ! text.containsOnly ("-0123456789") || text.lastIndexOfChar ('-') > 0)
        return false;

    result = text.getIntValue();
    return true;
}

bool CommandLine::getDouble (const juce::String& name, double& result) const
{
    if (! has (name))
        return true;

    const auto text = get (name).trim();

    if (text.isEmpty() || ! text.containsOnly ("-+.0123456789eE"))
        return false;

    result = text.getDoubleValue();
    return true;
}

juce::StringArray CommandLine::fromMain (int argc, char** argv)
{
    juce::StringArray args;

    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return args;
}
