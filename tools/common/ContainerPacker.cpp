#include "ContainerPacker.h"

#include "SampleFolder.h"
#include "SetupDocumentCheck.h"

#include <juce_graphics/juce_graphics.h>

#include <set>

namespace
{
    struct Picture
    {
        std::string entryName;   // the entry's name, ".png" included
        juce::MemoryBlock bytes;
    };

    // Decoding serves only as a test. The bytes handed back are the file's own, so the picture is
    // stored without being encoded again. On failure the reason goes into errors, which is enough
    // to stop packing.
    bool loadPicture (const juce::File& file, juce::MemoryBlock& bytes, juce::StringArray& errors)
    {
        if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        {
            errors.add (file.getFullPathName() + ": cannot be read");
            return false;
        }

        if (! juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()).isValid())
        {
            errors.add (file.getFullPathName() + ": not a picture the editor can decode");
            return false;
        }

        return true;
    }

    std::vector<Picture> collectPictures (const juce::File& folder, juce::StringArray& errors)
    {
        std::vector<Picture> pictures;

        if (! folder.isDirectory())
        {
            errors.add (folder.getFullPathName() + ": not a folder");
            return pictures;
        }

        auto files = folder.findChildFiles (juce::File::findFiles, true, "*.png;*.PNG", juce::File::FollowSymlinks::noCycles);
        // The order in which a folder is searched is not fixed; sorting gives the same entry order
        // for the same files.
        files.sort();

        for (const auto& file : files)
        {
            Picture p;
            // Subfolders become part of the name, with forward slashes on each platform. A file
            // Knobs\Big.PNG is first Knobs/Big.PNG; since that holds no ".png", its last four
            // characters are replaced, giving Knobs/Big.png.
            p.entryName = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/').toStdString();

            // The container keys a picture by its name up to ".png", lower case as written.
            if (p.entryName.find (".png") == std::string::npos)
                p.entryName = p.entryName.substr (0, p.entryName.size() - 4) + ".png";

            if (loadPicture (file, p.bytes, errors))
                pictures.push_back (std::move (p));
        }

        return pictures;
    }

    // Cuts at the first ".png", so "knobs/big.png" gives "knobs/big". This has to agree with the
    // key under which the container's reader files the picture, or the setup document would be
    // checked against the wrong names.
    std::string pictureKey (const std::string& entryName)
    {
        return entryName.substr (0, entryName.find (".png"));
    }
}

namespace
{
    // Everything a container is made from, read and checked.
    struct Inputs
    {
        // Kept as raw bytes, because the same block is both checked and stored.
        juce::MemoryBlock setupBytes;
        SampleFolder::Scan scan;
        juce::MemoryBlock background;
        std::vector<Picture> pictures;
    };

    // Packing checks the document against the samples and pictures it packs
    // (none given is none there); a check alone, against those it is given.
    Inputs gather (const ContainerPacker::Options& options, juce::AudioFormatManager& formats, bool packing,
                   ContainerPacker::Outcome& outcome)
    {
        Inputs in;
        auto& errors = outcome.errors;

        if (! options.setup.existsAsFile() || ! options.setup.loadFileAsData (in.setupBytes))
            errors.add (options.setup.getFullPathName() + ": the setup document cannot be read");
        else if (in.setupBytes.isEmpty())
            errors.add (options.setup.getFullPathName() + ": the setup document is empty");

        const bool withSamples = packing || options.samples != juce::File();

        if (withSamples)
        {
            in.scan = SampleFolder::scan (options.samples, options.splitChannels, formats);
            errors.addArray (in.scan.errors);
            outcome.warnings.addArray (in.scan.warnings);
        }

        if (options.background != juce::File())
            loadPicture (options.background, in.background, errors);

        if (options.images != juce::File())
            in.pictures = collectPictures (options.images, errors);

        if (in.setupBytes.getSize() > 0)
        {
            SetupXml::SampleLengths sampleLengths;
            std::set<std::string> pictureKeys;

            for (const auto& s : in.scan.samples)
                sampleLengths[s.name] = s.numFrames;

            sampleLengths.insert (in.scan.unsplitChannels.begin(), in.scan.unsplitChannels.end());

            for (const auto& p : in.pictures)
                pictureKeys.insert (pictureKey (p.entryName));

            // The bytes as stored, so that a byte-order mark or a byte that is
            // not UTF-8 is met exactly where the plug-in will meet it.
            const std::string text (static_cast<const char*> (in.setupBytes.getData()), in.setupBytes.getSize());
            const auto report = SetupDocumentCheck::check (text,
                                                           withSamples ? &sampleLengths : nullptr,
                                                           packing || options.images != juce::File() ? &pictureKeys : nullptr);
            // The path as a shell in this folder would name it, so that an editor
            // or a terminal can follow a finding to its line.
            outcome.setupFindings = report.lines (options.setup.getRelativePathFrom (juce::File::getCurrentWorkingDirectory()));
            outcome.setupHasErrors = report.hasErrors();
        }

        return in;
    }
}

ContainerPacker::Outcome ContainerPacker::check (const Options& options)
{
    Outcome outcome;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The inputs are dropped; only the messages collected in the outcome matter here.
    gather (options, formats, false, outcome);
    outcome.ok = outcome.errors.isEmpty() && ! outcome.setupHasErrors;
    return outcome;
}

ContainerPacker::Outcome ContainerPacker::pack (const Options& options, const ContainerWriter::Progress& progress)
{
    Outcome outcome;
    auto& errors = outcome.errors;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto in = gather (options, formats, true, outcome);
    const auto& scan = in.scan;
    const auto& background = in.background;
    const auto& pictures = in.pictures;
    const auto& setupBytes = in.setupBytes;

    ContainerWriter writer;

    if (background.getSize() > 0)
        writer.addEntry ("background.png", background);

    for (const auto& p : pictures)
        writer.addEntry (p.entryName, p.bytes);

    writer.addEntry ("setup.xml", setupBytes);

    std::vector<ContainerWriter::Sample> records;
    juce::String unreadableSource;   // the source that failed while writing, if one did

    for (const auto& s : scan.samples)
    {
        ContainerWriter::Sample record;
        record.name = s.name;
        record.sampleRate = s.sampleRate;
        record.bitsPerSample = s.bitsPerSample;
        record.numChannels = s.numChannels;
        record.numFrames = s.numFrames;
        record.writeFrames = [s, &formats, &unreadableSource] (juce::OutputStream& out)
        {
            if (SampleFolder::writeFrames (s, formats, out))
                return true;

            unreadableSource = s.file.getFullPathName();
            return false;
        };
        records.push_back (std::move (record));
    }

    writer.addSamples (std::move (records));

    if (writer.getLargestDataOffset() > ContainerWriter::maxDataOffset)
        errors.add ("the samples need " + juce::String (writer.getTotalSize())
                    + " bytes; a container's sample data must start within its first 2 GiB");

    if (! errors.isEmpty() || outcome.setupHasErrors)
        return outcome;

    const auto& output = options.output;

    if (output.isDirectory())
    {
        errors.add (output.getFullPathName() + ": is a folder");
        return outcome;
    }

    if (! output.getParentDirectory().isDirectory())
    {
        errors.add (output.getFullPathName() + ": the folder it would go into does not exist");
        return outcome;
    }

    juce::TemporaryFile temp (output, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    {
        juce::FileOutputStream out (temp.getFile());

        if (out.openedOk())
            written = writer.writeTo (out, progress) && out.getStatus().wasOk();
    }

    if (! written)
    {
        temp.deleteTemporaryFile();
        errors.add (unreadableSource.isNotEmpty() ? unreadableSource + ": could not be read while packing"
                                                  : output.getFullPathName() + ": cannot be written");
        return outcome;
    }

    if (! temp.overwriteTargetFileWithTemporary())
    {
        errors.add (output.getFullPathName() + ": cannot be replaced");
        return outcome;
    }

    outcome.ok = true;
    outcome.numSamples = (int) scan.samples.size();
    outcome.numPictures = (int) pictures.size() + (background.getSize() > 0 ? 1 : 0);
    outcome.bytesWritten = output.getSize();
    return outcome;
}
