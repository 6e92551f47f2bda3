// vh-pack: packs an instrument's samples, pictures and setup document into a
// Vormak_Halvic.bin container, lists and checks an existing one, or lists the
// samples a folder would give, with the loops their files carry.

#include "CommandLine.h"
#include "ContainerListing.h"
#include "ContainerPacker.h"
#include "ProgressBar.h"
#include "SampleFolderListing.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    const char* const usage =
        "usage: vh-pack --setup SETUP.xml --samples DIR [--background BG.png] [--images DIR]\n"
        "               [--split-channels] -o OUT.bin\n"
        "       vh-pack --check --setup SETUP.xml [--samples DIR] [--images DIR] [--split-channels]\n"
        "       vh-pack --list FILE.bin\n"
        "       vh-pack --list-samples DIR [--split-channels]\n"
        "\n"
        "A mono or stereo file becomes one sample; --split-channels packs each channel of\n"
        "a file as a sample of its own (name.L and name.R for stereo), which files of more\n"
        "than two channels need.\n"
        "--list-samples shows the samples packing DIR would make and, where a WAV or AIFF\n"
        "file carries a loop, the loop attributes to paste into the setup document.\n";

    // Writes to stderr, which keeps stdout for the listings and the closing summary. An empty
    // prefix passes lines through unchanged, as the setup findings need.
    void printAll (const juce::String& prefix, const juce::StringArray& lines)
    {
        for (const auto& line : lines)
            std::cerr << prefix << line << '\n';
    }

    // A relative path is resolved against the working directory, an absolute one is taken as it
    // stands. An option that was not given yields an empty File, which is how a missing
    // --background or --images reaches the packer's options.
    juce::File fileArgument (const CommandLine& cl, const juce::String& name)
    {
        return cl.has (name) ? juce::File::getCurrentWorkingDirectory().getChildFile (cl.get (name)) : juce::File();
    }

    // Only problems turn the exit code to 1; setup findings and warnings are printed but still end
    // in OK.
    int list (const juce::File& container)
    {
        const auto outcome = ContainerListing::describe (container);
        std::cout << outcome.text;
        printAll ("", outcome.setupFindings);
        printAll ("warning: ", outcome.warnings);
        printAll ("error: ", outcome.problems);

        // The description has already been printed by now, so a container with problems still
        // shows whatever could be described.
        if (! outcome.problems.isEmpty())
            return 1;

        std::cout << "\nOK\n";
        return 0;
    }

    // The text is printed before the errors decide the exit code, so a partly usable folder still
    // gives its listing. Warnings alone return 0.
    int listSamples (const juce::File& folder, bool splitChannels)
    {
        const auto outcome = SampleFolderListing::describe (folder, splitChannels);
        std::cout << outcome.text;
        printAll ("warning: ", outcome.warnings);
        printAll ("error: ", outcome.errors);
        return outcome.errors.isEmpty() ? 0 : 1;
    }

    // Shared by check and pack, so both modes read the same options in the same way.
    ContainerPacker::Options optionsFrom (const CommandLine& cl)
    {
        ContainerPacker::Options options;
        options.setup = fileArgument (cl, "--setup");
        options.samples = fileArgument (cl, "--samples");
        options.background = fileArgument (cl, "--background");
        options.images = fileArgument (cl, "--images");
        // -o wins when both spellings are given. With neither, as --check allows, the output stays
        // an empty File.
        options.output = cl.has ("-o") ? fileArgument (cl, "-o") : fileArgument (cl, "--out");
        options.splitChannels = cl.has ("--split-channels");
        return options;
    }

    // The setup document's findings first, in the form editors jump to.
    void printFindings (const ContainerPacker::Outcome& outcome)
    {
        printAll ("", outcome.setupFindings);
        printAll ("warning: ", outcome.warnings);
        printAll ("error: ", outcome.errors);
    }

    // The exit code follows outcome.ok rather than the number of lines printed.
    int check (const CommandLine& cl)
    {
        const auto outcome = ContainerPacker::check (optionsFrom (cl));
        printFindings (outcome);
        return outcome.ok ? 0 : 1;
    }

    int pack (const CommandLine& cl)
    {
        const auto options = optionsFrom (cl);
        // The callback holds the bar by reference, so the bar has to be declared first and outlive
        // the pack call.
        ProgressBar bar ("packing");
        const auto outcome = ContainerPacker::pack (options, [&bar] (int done, int total) { bar.update (done, total); });
        // Printed before the result is tested, so warnings also appear after a successful pack.
        printFindings (outcome);

        if (! outcome.ok)
        {
            std::cerr << "vh-pack: nothing written\n";
            return 1;
        }

        std::cout << options.output.getFullPathName() << ": " << outcome.numSamples << " samples, "
                  << outcome.numPictures << " pictures, " << outcome.bytesWritten << " bytes\n";
        return 0;
    }
}

// Exit codes: 0 for success, 1 when the requested work failed, 2 when the command line itself is
// refused. The modes are tested in a fixed order, and the first that applies returns.
int main (int argc, char** argv)
{
    // Picture decoding and the setup reader expect the framework to be initialised.
    juce::ScopedJuceInitialiser_GUI juce;

    // The first list holds options followed by a value, the second plain switches. A new option
    // must be entered here as well as in the usage text.
    const CommandLine cl (CommandLine::fromMain (argc, argv),
                          { "--setup", "--samples", "--background", "--images", "-o", "--out", "--list", "--list-samples" },
                          { "--split-channels", "--check", "--help", "-h" });

    if (! cl.isValid())
    {
        std::cerr << "vh-pack: " << cl.getError() << '\n' << usage;
        return 2;
    }

    if (cl.has ("--help") || cl.has ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    // Without this test --list would win silently, because it is looked at first.
    if (cl.has ("--list") && cl.has ("--list-samples"))
    {
        std::cerr << "vh-pack: give --list or --list-samples, not both\n" << usage;
        return 2;
    }

    if (cl.has ("--list"))
        return list (fileArgument (cl, "--list"));

    if (cl.has ("--list-samples"))
        return listSamples (fileArgument (cl, "--list-samples"), cl.has ("--split-channels"));

    // Must come before the packing requirements below, since a check needs neither --samples nor
    // an output.
    if (cl.has ("--check"))
    {
        if (! cl.has ("--setup"))
        {
            std::cerr << "vh-pack: --check needs --setup\n" << usage;
            return 2;
        }

        return check (cl);
    }

    if (! cl.has ("--setup") || ! cl.has ("--samples") || ! (cl.has ("-o") || cl.has ("--out")))
    {
        std::cerr << "vh-pack: --setup, --samples and -o are needed to pack\n" << usage;
        return 2;
    }

    return pack (cl);
}
