#pragma once

#include "ImportedInstrument.h"

#include <functional>
#include <string>

// The one back end of every importer: an ImportedInstrument becomes a data
// folder the plug-in plays (the setup document, the container holding it and
// the samples, and the import report).
//
// Nothing partial is ever left: the folder is built beside its destination
// under a hidden name and moved into place only once the container has been
// packed (and the document has passed the checker the packer runs). The
// destination may be absent, empty, or hold an earlier import and nothing
// else; anything else is refused before any work, so an import never deletes
// a user's files.
class InstrumentWriter
{
public:
    // The files an import leaves in its folder.
    static constexpr const char* documentName = "Vormak_Halvic.xml";
    static constexpr const char* containerName = "Vormak_Halvic.bin";
    static constexpr const char* reportName = "import-report.txt";
    // A staged import's samples, as vh-pack --samples reads them.
    static constexpr const char* samplesName = "samples";

    // The setup document: indented, a first comment naming the source and the
    // importer, one comment per sound and patch saying where it came from.
    // `importer` names the format's reader ("Hydrogen drum kit").
    static std::string document (const ImportedInstrument& instrument, const std::string& importer);

    // The two forms an import takes: the data folder (document, container,
    // report), or staged for packing later, perhaps with more material (the
    // document, the report and the samples folder, unpacked).
    enum class Form { packed, staged };

    // Throws ImportError, with the reason, when `folder` may not receive an
    // import of that form (see above). A staged import may also replace an
    // earlier staged one: its samples folder is taken for one only beside an
    // import report, so that a hand-made instrument's folder is never replaced.
    static void checkDestination (const juce::File& folder, Form form = Form::packed);

    // Throws ImportError, naming the source, when a patch of the document
    // would play nothing (no key sounds at any velocity): a source that
    // yields nothing to play is refused as such, with the report of what was
    // not mapped, before the checker would refuse the document. write() and
    // stage() call it first.
    static void checkPlays (const ImportedInstrument& instrument, const std::string& document);

    using Progress = std::function<void (int done, int total)>;

    // Writes the folder: stages the samples, packs them with the document,
    // writes the report. Throws ImportError when anything fails; the folder is
    // then as it was.
    static void write (const ImportedInstrument& instrument, const std::string& importer,
                       const juce::File& folder, const Progress& progress = {});

    // Writes the staged form: the document, the report and the samples folder
    // a container would be packed from (with vh-pack), checked as
    // packing checks them, without packing. The samples are links to the
    // source's files, and copies of those inside `transientFolder` (where an
    // importer wrote files that go away after the import). Throws ImportError
    // when anything fails; the folder is then as it was.
    static void stage (const ImportedInstrument& instrument, const std::string& importer,
                       const juce::File& folder, const juce::File& transientFolder = {});

    // A sample name the container and the staging folder both accept, made from
    // a path or a title: "/" between folders, no empty, "." or ".." parts, no
    // part starting with "." (the packer skips hidden files), no backslashes or
    // control characters. Importers name their samples with it.
    static std::string sampleName (const std::string& path);
};
