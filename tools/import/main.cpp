// vh-import: turns an instrument of another format (SFZ, a Hydrogen drum kit,
// SoundFont 2) or a folder of recordings named by their notes into a data
// folder the plug-in plays.

#include "CommandLine.h"
#include "Importers.h"
#include "InstrumentWriter.h"
#include "ProgressBar.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace
{
    const char* const usage =
        "usage: vh-import SOURCE -o DIR [--name TEXT] [--leave-out-missing]\n"
        "       vh-import SOURCE --stage DIR [--name TEXT] [--leave-out-missing]\n"
        "       vh-import FOLDER -o DIR [--octave-offset N] [--spread nearest|up|down|none] [--dry-run]\n"
        "\n"
        "SOURCE is an .sfz file, a Hydrogen drum kit (its drumkit.xml or the folder\n"
        "holding it) or a SoundFont 2 (.sf2) file; any other FOLDER is a folder of\n"
        "recordings, mapped by their names (\"Piano_C3_v1_rr2.wav\"; key 60 is C4).\n"
        "DIR receives Vormak_Halvic.xml,\n"
        "Vormak_Halvic.bin and import-report.txt (the report is printed as well).\n"
        "DIR must be new, empty, or hold an earlier import and nothing else: an\n"
        "earlier import is replaced, anything else is refused. Nothing is written\n"
        "when the import fails.\n"
        "--stage writes the import unpacked instead: Vormak_Halvic.xml,\n"
        "import-report.txt and the folder samples/, for vh-pack to pack, alone or\n"
        "with more sounds.\n"
        "--name sets the instrument's name: the patch's name when the source makes\n"
        "one patch, and the first line of the about text.\n"
        "--leave-out-missing (Hydrogen kits) leaves out the instruments whose sample\n"
        "files the kit lacks, and lists them in the report, instead of refusing the kit.\n"
        "Folders of recordings: --octave-offset N adds N octaves to every note name\n"
        "(1 where a library calls key 60 C3); --spread gives the keys between the\n"
        "sampled roots to the nearest root (the default), the root below (up), the root\n"
        "above (down) or none; --dry-run prints the mapping and writes nothing.\n";

    // Ctrl-C or a termination request stops the import at the next sample it
    // packs, through the same path as a failure, so that the folders it was
    // building are removed. A second request ends the program at once.
    volatile std::sig_atomic_t stopRequested = 0;

    // The handler does no more than set a flag on the first signal, because an exception must not
    // be thrown out of a signal handler. The ordinary code turns the flag into an ImportError in
    // stopIfRequested. On a second signal the default action is put back before the signal is
    // raised again, otherwise it would only arrive here once more.
    extern "C" void requestStop (int signalNumber)
    {
        if (stopRequested != 0)
        {
            std::signal (signalNumber, SIG_DFL);
            std::raise (signalNumber);
        }

        stopRequested = 1;
    }

    // Called where unwinding is possible: once after the source has been read, and from the
    // packing progress callback. A request made in between waits for the next of these calls.
    void stopIfRequested()
    {
        if (stopRequested != 0)
            throw ImportError ("interrupted");
    }

    enum class Format { sfz, hydrogen, soundFont, recordings, unknown };

    Format formatOf (const juce::File& source)
    {
        if (source.isDirectory())
            return source.getChildFile ("drumkit.xml").existsAsFile() ? Format::hydrogen : Format::recordings;

        const auto extension = source.getFileExtension().toLowerCase();

        if (extension == ".sfz")
            return Format::sfz;

        if (extension == ".sf2")
            return Format::soundFont;

        if (extension == ".xml")
            return Format::hydrogen;

        return Format::unknown;
    }

    const char* formatName (Format format)
    {
        switch (format)
        {
            case Format::sfz:       return "SFZ";
            case Format::hydrogen:  return "Hydrogen drum kit";
            case Format::soundFont: return "SoundFont 2";
            case Format::recordings: return "folder of recordings";
            case Format::unknown:   break;
        }

        return "";
    }

    // A folder for the SoundFont's samples, beside the destination (the same
    // disk, so the staged files link rather than copy), removed whatever happens.
    struct StagingFolder
    {
        // The name is built from the destination's: for "out" it is ".out.samples", or a variant
        // of it if that is taken, so an existing folder is never reused and then deleted. If the
        // folder can't be made, the constructor throws and the destructor does not run, as there
        // is nothing to remove.
        explicit StagingFolder (const juce::File& destination)
            : folder (destination.getParentDirectory().getNonexistentChildFile ("." + destination.getFileName() + ".samples", "", false))
        {
            if (! folder.createDirectory())
                throw ImportError (folder.getFullPathName().toStdString() + ": cannot be made");
        }

        ~StagingFolder() { folder.deleteRecursively (false); }

        juce::File folder;
    };

    Importers::RecordingOptions recordingOptions (const CommandLine& cl)
    {
        Importers::RecordingOptions options;
        cl.getInt ("--octave-offset", options.octaveOffset);

        const auto spread = cl.get ("--spread", "nearest");
        options.spread = spread == "up" ? RecordingMapper::Spread::up
                       : spread == "down" ? RecordingMapper::Spread::down
                       : spread == "none" ? RecordingMapper::Spread::none
                                          : RecordingMapper::Spread::nearest;
        return options;
    }

    // The mapping only: printed, nothing written. Status 1 when no file maps.
    int dryRun (const juce::File& source, const CommandLine& cl)
    {
        const auto mapped = Importers::importRecordings (source, recordingOptions (cl));
        std::cout << mapped.table << "\n" << mapped.instrument.report.text() << "vh-import: dry run, nothing written\n";
        return mapped.instrument.patches.empty() ? 1 : 0;
    }

    int import (const juce::File& source, Format format, const juce::File& destination, const CommandLine& cl)
    {
        const auto form = cl.has ("--stage") ? InstrumentWriter::Form::staged : InstrumentWriter::Form::packed;

        // Refused before reading a large source, not after.
        InstrumentWriter::checkDestination (destination, form);

        std::unique_ptr<StagingFolder> staging;
        ImportedInstrument instrument;

        switch (format)
        {
            // SFZ regions starting past a sample's first frame get trimmed copies.
            case Format::sfz:
                staging = std::make_unique<StagingFolder> (destination);
                instrument = Importers::importSfz (source, staging->folder);
                break;
            case Format::hydrogen:
                instrument = Importers::importHydrogenKit (source, cl.has ("--leave-out-missing") ? Importers::MissingSamples::leaveOut
                                                                                                   : Importers::MissingSamples::refuse);
                break;
            case Format::soundFont:
                staging = std::make_unique<StagingFolder> (destination);
                instrument = Importers::importSoundFont (source, staging->folder);
                break;
            case Format::recordings:
            {
                auto mapped = Importers::importRecordings (source, recordingOptions (cl));

                if (mapped.instrument.patches.empty())
                    throw ImportError (source.getFullPathName().toStdString() + ": no file's name places it on a key:\n"
                                       + mapped.table.trimEnd().toStdString());

                instrument = std::move (mapped.instrument);
                break;
            }
            case Format::unknown:   break;
        }

        stopIfRequested();

        if (cl.has ("--name"))
        {
            instrument.name = cl.get ("--name").toStdString();

            if (instrument.patches.size() == 1)
                instrument.patches.front().name = instrument.name;
        }

        // The terminal gets the report's counts and first places; the file every place.
        const auto reportFile = destination.getChildFile (InstrumentWriter::reportName).getFullPathName();

        if (form == InstrumentWriter::Form::staged)
        {
            InstrumentWriter::stage (instrument, formatName (format), destination,
                                     staging != nullptr ? staging->folder : juce::File());

            std::cout << instrument.report.summary (reportFile) << destination.getFullPathName() << ": "
                      << InstrumentWriter::documentName << ", " << InstrumentWriter::samplesName << "/ ("
                      << instrument.samples.size() << " files), " << InstrumentWriter::reportName << "\n";
        }
        else
        {
            {
                ProgressBar bar ("packing");
                InstrumentWriter::write (instrument, formatName (format), destination,
                                         [&bar] (int done, int total)
                                         {
                                             stopIfRequested();
                                             bar.update (done, total);
                                         });
            }

            std::cout << instrument.report.summary (reportFile) << destination.getFullPathName() << ": "
                      << InstrumentWriter::documentName << ", " << InstrumentWriter::containerName << " ("
                      << destination.getChildFile (InstrumentWriter::containerName).getSize() << " bytes), "
                      << InstrumentWriter::reportName << "\n";
        }

        // Said apart from the report as well, where it cannot be missed.
        if (const auto it = instrument.report.unmapped().find (Importers::instrumentsLeftOut); it != instrument.report.unmapped().end())
            std::cerr << "vh-import: left out " << it->second.size() << " instrument" << (it->second.size() == 1 ? "" : "s")
                      << " whose sample files are missing (the report's notes name them)\n";

        if (const auto it = instrument.report.unmapped().find (RecordingMapper::filesLeftOut); it != instrument.report.unmapped().end())
            std::cerr << "vh-import: left out " << it->second.size()
                      << (it->second.size() == 1 ? " file whose name does not place it" : " files whose names do not place them")
                      << " (the report's notes say why; --dry-run shows the mapping)\n";

        return 0;
    }
}

int main (int argc, char** argv)
{
    // The setup reader the packer checks with expects the framework to be initialised.
    juce::ScopedJuceInitialiser_GUI juce;

    // The source is the one argument that is neither an option nor an option's value.
    const juce::StringArray optionsWithValue { "-o", "--out", "--stage", "--name", "--octave-offset", "--spread" };
    auto args = CommandLine::fromMain (argc, argv);
    juce::String sourceArgument;

    for (int i = 0; i < args.size(); ++i)
    {
        if (optionsWithValue.contains (args[i]))
        {
            ++i;
        }
        else if (! args[i].startsWith ("-") && sourceArgument.isEmpty())
        {
            sourceArgument = args[i];
            args.remove (i);
            break;
        }
    }

    const CommandLine cl (args, optionsWithValue, { "--help", "-h", "--leave-out-missing", "--dry-run" });

    if (! cl.isValid())
    {
        std::cerr << "vh-import: " << cl.getError() << '\n' << usage;
        return 2;
    }

    if (cl.has ("--help") || cl.has ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    const bool packed = cl.has ("-o") || cl.has ("--out");
    const bool dry = cl.has ("--dry-run");
    const auto out = cl.has ("--stage") ? cl.get ("--stage") : cl.has ("-o") ? cl.get ("-o") : cl.get ("--out");

    if (sourceArgument.isEmpty() || (out.isEmpty() && ! dry))
    {
        std::cerr << "vh-import: a SOURCE and -o DIR (or --stage DIR) are needed\n" << usage;
        return 2;
    }

    if (packed && cl.has ("--stage"))
    {
        std::cerr << "vh-import: -o and --stage exclude each other: an import is packed or staged\n" << usage;
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto source = cwd.getChildFile (sourceArgument);
    const auto destination = cwd.getChildFile (out);

    if (! source.exists())
    {
        std::cerr << "vh-import: " << source.getFullPathName() << ": does not exist\n";
        return 1;
    }

    const auto format = formatOf (source);

    if (format == Format::unknown)
    {
        std::cerr << "vh-import: " << source.getFullPathName()
                  << ": not a source vh-import reads (an .sfz file, a Hydrogen drumkit.xml or its folder, an .sf2 file, a folder of recordings)\n";
        return 1;
    }

    if (cl.has ("--leave-out-missing") && format != Format::hydrogen)
    {
        std::cerr << "vh-import: --leave-out-missing applies to Hydrogen kits; " << formatName (format)
                  << " sources are imported whole or not at all\n";
        return 2;
    }

    for (const auto* option : { "--octave-offset", "--spread", "--dry-run" })
    {
        if (cl.has (option) && format != Format::recordings)
        {
            std::cerr << "vh-import: " << option << " applies to folders of recordings, not to a " << formatName (format) << "\n";
            return 2;
        }
    }

    int octaveOffset = 0;

    if (! cl.getInt ("--octave-offset", octaveOffset) || std::abs (octaveOffset) > 4)
    {
        std::cerr << "vh-import: --octave-offset takes a whole number of octaves, -4 to 4, not " << cl.get ("--octave-offset") << "\n";
        return 2;
    }

    if (cl.has ("--spread") && ! juce::StringArray { "nearest", "up", "down", "none" }.contains (cl.get ("--spread")))
    {
        std::cerr << "vh-import: --spread is nearest, up, down or none, not " << cl.get ("--spread") << "\n";
        return 2;
    }

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    try
    {
        return dry ? dryRun (source, cl) : import (source, format, destination, cl);
    }
    catch (const ImportError& e)
    {
        std::cerr << "vh-import: " << e.what() << "\nvh-import: nothing written\n";
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "vh-import: " << source.getFullPathName() << ": out of memory while importing\nvh-import: nothing written\n";
    }
    catch (const std::exception& e)
    {
        std::cerr << "vh-import: " << source.getFullPathName() << ": " << e.what() << "\nvh-import: nothing written\n";
    }

    return 1;
}
