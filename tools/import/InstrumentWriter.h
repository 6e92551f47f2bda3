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

    // The setup document: indented, a first comment naming the source and the
    // importer, one comment per sound and patch saying where it came from.
    // `importer` names the format's reader ("Hydrogen drum kit").
    static std::string document (const ImportedInstrument& instrument, const std::string& importer);

    // Throws ImportError, with the reason, when `folder` may not receive an
    // import (see above).
    static void checkDestination (const juce::File& folder);

    using Progress = std::function<void (int done, int total)>;

    // Writes the folder: stages the samples, packs them with the document,
    // writes the report. Throws ImportError when anything fails; the folder is
    // then as it was.
    static void write (const ImportedInstrument& instrument, const std::string& importer,
                       const juce::File& folder, const Progress& progress = {});

    // A sample name the container and the staging folder both accept, made from
    // a path or a title: "/" between folders, no empty, "." or ".." parts, no
    // part starting with "." (the packer skips hidden files), no backslashes or
    // control characters. Importers name their samples with it.
    static std::string sampleName (const std::string& path);
};
