#include "ContainerListing.h"

#include "SetupDocumentCheck.h"
#include "container/SampleBin.h"
#include "container/SampleTableLayout.h"
#include "definition/Configurator.h"
#include "definition/KeyName.h"
#include "definition/PatchBank.h"

#include <set>

namespace
{
    struct RawRecord
    {
        juce::String name;
        int sampleRate = 0, lengthInSamples = 0, bitsPerSample = 0, dataOffset = 0, numChannels = 1;
    };

    // The directory and the sample table as they lie in the file. The plug-in's reader
    // keeps only what it needs and trims lengths to the file; a listing shows every
    // entry, skipped ones included, and every record as written.
    struct RawDirectory
    {
        juce::String text;
        std::vector<RawRecord> records;
    };

    juce::String nameFrom (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        return juce::String::fromUTF8 (data, (int) bytes.getSize());
    }

    RawDirectory readDirectory (const juce::File& container)
    {
        RawDirectory dir;
        juce::FileInputStream in (container);

        if (! in.openedOk())
            return dir;

        const auto total = in.getTotalLength();
        const auto remaining = [&] { return total - in.getPosition(); };

        while (remaining() >= 4)
        {
            const auto entryStart = in.getPosition();
            const int nameLength = in.readInt();

            if (nameLength <= 0 || nameLength > remaining())
                break;

            juce::MemoryBlock nameBytes;
            in.readIntoMemoryBlock (nameBytes, nameLength);
            const auto name = nameFrom (nameBytes);
            const int layout = SampleTableLayout::layoutOf (name.toStdString());
            int count = remaining() >= 4 ? in.readInt() : 0;

            if (layout > SampleTableLayout::latestKnown)
            {
                dir.text << juce::String::formatted ("  %10lld  ", (long long) entryStart) << name << "  (a later layout)\n";
                break;
            }

            if (layout != 0)
            {
                // The table with channel counts opens with its byte count.
                const bool withChannels = layout >= SampleTableLayout::withChannels;

                if (withChannels)
                    count = remaining() >= 4 ? in.readInt() : 0;

                const int fieldBytes = withChannels ? 20 : 16;
                dir.text << juce::String::formatted ("  %10lld  ", (long long) entryStart) << name
                         << juce::String::formatted ("  (%d records)\n", count);

                for (int i = 0; i < count && remaining() >= fieldBytes + 4; ++i)
                {
                    const int length = in.readInt();

                    if (length < 0 || length > remaining() - fieldBytes)
                        break;

                    RawRecord r;
                    nameBytes.reset();
                    in.readIntoMemoryBlock (nameBytes, length);
                    r.name = length > 0 ? nameFrom (nameBytes) : juce::String();
                    r.sampleRate = in.readInt();
                    r.lengthInSamples = in.readInt();
                    r.bitsPerSample = in.readInt();
                    r.dataOffset = in.readInt();
                    r.numChannels = withChannels ? in.readInt() : 1;
                    dir.records.push_back (r);
                }

                break;
            }

            dir.text << juce::String::formatted ("  %10lld  ", (long long) entryStart) << name
                     << "  (" << juce::String (juce::jmax (0, count)) << " bytes)\n";

            if (count > 0 && ! in.setPosition (in.getPosition() + count))
                break;
        }

        return dir;
    }

    // The keys a patch's placements lie on, lowest to highest, or nothing when it places none.
    juce::String placedKeys (const PatchDefinition& patch)
    {
        int low = KeyName::highestKey + 1, high = KeyName::lowestKey - 1;

        for (const auto& sound : patch.soundDefinitions)
        {
            if (sound.noteRangeFrom > sound.noteRangeTo)
                continue;
            low = juce::jmin (low, juce::jmax (KeyName::lowestKey, sound.noteRangeFrom));
            high = juce::jmax (high, juce::jmin (KeyName::highestKey, sound.noteRangeTo));
        }

        if (low > high)
            return "no keys";

        return "keys " + KeyName::numbered (low) + " to " + KeyName::numbered (high);
    }

    // Each program as the plug-in reads it, with the keys it plays and its keyswitches.
    juce::String describePatches (const std::string& setupXml)
    {
        PatchBank bank;
        juce::String text;

        if (! Configurator().configurePatchBankFromXML (setupXml, bank))
            return text;

        text << "\nPatches (" << juce::String (bank.getNrOfPatchDefinitions()) << "):\n";

        for (int i = 0; i < bank.getNrOfPatchDefinitions(); ++i)
        {
            const auto& patch = *bank.getPatchDefinitionAt (i);
            text << juce::String::formatted ("  %3d  ", i) << juce::String::fromUTF8 (patch.name.c_str()).paddedRight (' ', 24)
                 << "  " << placedKeys (patch);

            if (patch.keyswitchRangeFrom >= 0 && patch.keyswitchRangeFrom <= patch.keyswitchRangeTo)
                text << "; keyswitches " << KeyName::numbered (patch.keyswitchRangeFrom) << " to "
                     << KeyName::numbered (patch.keyswitchRangeTo);

            text << "\n";
        }

        return text;
    }
}

ContainerListing::Outcome ContainerListing::describe (const juce::File& container)
{
    Outcome outcome;
    auto& text = outcome.text;

    SampleBin bin;

    if (! container.existsAsFile() || ! bin.open (container.getFullPathName().toStdString()))
    {
        outcome.problems.add (container.getFullPathName() + ": cannot be opened");
        return outcome;
    }

    bin.read();
    const auto fileSize = container.getSize();

    text << container.getFullPathName() << "  (" << juce::String (fileSize) << " bytes)\n\n";
    const auto directory = readDirectory (container);
    text << "Directory (offset, entry):\n" << directory.text << "\n";

    if (! bin.isReady())
    {
        outcome.problems.add (bin.getRefusal().empty()
                                ? container.getFullPathName() + ": no sample table found; the plug-in would report it damaged"
                                : container.getFullPathName() + ": " + juce::String (bin.getRefusal()));
        return outcome;
    }

    const auto& background = bin.getBackground();
    text << "Background: " << (background.isValid() ? juce::String (background.getWidth()) + " x " + juce::String (background.getHeight())
                                                    : juce::String ("none")) << "\n";
    text << "Setup document: " << juce::String ((int) bin.getSetupXml().size()) << " bytes\n\n";

    std::set<std::string> pictureKeys;
    text << "Pictures (" << juce::String ((int) bin.getImages().size()) << "):\n";

    for (const auto& [key, image] : bin.getImages())
    {
        pictureKeys.insert (key);
        text << "  " << juce::String (key) << "  "
             << (image.isValid() ? juce::String (image.getWidth()) + " x " + juce::String (image.getHeight())
                                 : juce::String ("does not decode")) << "\n";
    }

    const auto& samples = directory.records;
    SetupXml::SampleLengths sampleLengths;
    text << "\nSamples (" << juce::String ((int) samples.size()) << "):\n";
    text << juce::String::formatted ("  %-40s %8s %8s %5s %10s %9s\n", "name", "channels", "rate", "bits", "frames", "seconds");

    for (const auto& s : samples)
    {
        sampleLengths[s.name.toStdString()] = s.lengthInSamples;
        const double seconds = s.sampleRate > 0 ? (double) s.lengthInSamples / s.sampleRate : 0.0;
        text << "  " << s.name.paddedRight (' ', 40)
             << juce::String::formatted (" %8d %8d %5d %10d %9.3f\n", s.numChannels, s.sampleRate, s.bitsPerSample,
                                         s.lengthInSamples, seconds);

        const auto label = "sample " + s.name.quoted();
        const bool knownDepth = s.bitsPerSample == 8 || s.bitsPerSample == 16 || s.bitsPerSample == 24 || s.bitsPerSample == 32;

        if (s.sampleRate <= 0)
            outcome.problems.add (label + ": sample rate " + juce::String (s.sampleRate));

        if (! knownDepth)
            outcome.problems.add (label + ": " + juce::String (s.bitsPerSample) + " bits per sample is no stored encoding");

        if (s.lengthInSamples < 0)
            outcome.problems.add (label + ": negative length");

        if (s.numChannels < 1 || s.numChannels > SampleTableLayout::maxChannels)
            outcome.problems.add (label + ": " + juce::String (s.numChannels) + " channels");

        const auto end = (juce::int64) s.dataOffset
                       + (juce::int64) s.lengthInSamples * juce::jmax (1, s.bitsPerSample / 8) * juce::jlimit (1, 2, s.numChannels);

        if (s.dataOffset < 0 || end > fileSize)
            outcome.problems.add (label + ": data from byte " + juce::String (s.dataOffset) + " to " + juce::String (end)
                                  + " lie outside the file of " + juce::String (fileSize) + " bytes");
    }

    if (bin.getSetupXml().empty())
    {
        outcome.warnings.add ("the container holds no setup document; the plug-in then needs a loose Vormak_Halvic.xml beside it");
    }
    else
    {
        const auto report = SetupDocumentCheck::check (bin.getSetupXml(), &sampleLengths, &pictureKeys);
        outcome.setupFindings = report.lines ("setup.xml");
        text << describePatches (bin.getSetupXml());

        if (report.hasErrors())
            outcome.problems.add ("the setup document does not fit the container (see its findings)");
    }

    return outcome;
}
