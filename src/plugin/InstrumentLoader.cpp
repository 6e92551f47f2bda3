#include "plugin/InstrumentLoader.h"

#include "container/SampleBin.h"
#include "definition/Configurator.h"
#include "definition/PatchBank.h"
#include "definition/SetupXml.h"
#include "plugin/DataFolder.h"

InstrumentLoader::InstrumentLoader (const juce::String& folder, SampleBin& bin, PatchBank& bank)
    : dataFolder (folder), sampleBin (bin), patchBank (bank)
{
}

juce::File InstrumentLoader::fileBeside (const char* extension) const
{
    return juce::File (dataFolder).getChildFile (DataFolder::fileName (extension));
}

void InstrumentLoader::openContainer (const juce::String& searchedFolders)
{
    const auto name = DataFolder::fileName ("bin");
    const auto path = dataFolder + "/" + name;

    if (! sampleBin.open (path.toStdString()))
        throw LoadingError (path, "Could not open bin file.\n Place " + name + " into " + searchedFolders);

    sampleBin.read();
    if (! sampleBin.isReady() && ! sampleBin.getRefusal().empty())
        throw LoadingError ("Instrument file too new", name + " could not be read: " + juce::String (sampleBin.getRefusal()) + ".");
    if (! sampleBin.isReady())
        throw LoadingError ("Instrument file damaged", name + " could not be read: it is damaged or not an instrument file.");
}

void InstrumentLoader::requireReadyContainer() const
{
    if (! sampleBin.isReady())
        throw LoadingError ("No instrument loaded",
                            DataFolder::fileName ("bin") + " is not loaded, so there is nothing to reload.");
}

void InstrumentLoader::readSetupDocument()
{
    const auto loose = fileBeside ("xml");
    if (loose.existsAsFile() && ! sampleBin.loadSetupXMLFromFile (loose.getFullPathName().toStdString()))
        throw LoadingError ("Config file", "Could not load configuration file.");

    // Reached with or without a loose file: having none is no error as long as the container holds
    // a text.
    if (sampleBin.getSetupXml().empty())
        throw LoadingError ("Instrument setup missing", "No configuration available in bin.");

    // Set only once a document is present, and needed by whereRefused, so this step must run
    // before readPatches or checkEditorHalf.
    setupSource = loose.existsAsFile() ? loose.getFileName() : "setup.xml in " + DataFolder::fileName ("bin");
}

// Without a loose picture nothing happens. The processor's first load runs this last, so an
// unreadable picture is reported but the patches already read stay in the bank.
void InstrumentLoader::readLooseBackground()
{
    const auto loose = fileBeside ("png");
    if (loose.existsAsFile() && ! sampleBin.loadBackgroundFromFile (loose.getFullPathName().toStdString()))
        throw LoadingError ("Background picture unreadable", "Could not load background file.");
}

void InstrumentLoader::readPatches()
{
    const SetupXml::Document document (sampleBin.getSetupXml());
    if (Configurator().configurePatchBank (document, patchBank))
        return;

    // Drops whatever was added before the refusal, so no half-filled bank remains.
    patchBank.clear();
    throw LoadingError ("Instrument setup unreadable", "Could not load patch configuration.\n" + whereRefused (document));
}

// Parses the text afresh and leaves the bank untouched.
void InstrumentLoader::checkEditorHalf() const
{
    const SetupXml::Document document (sampleBin.getSetupXml());
    if (document.refusal().has_value())
        throw LoadingError ("Editor layout unreadable", "Could not load ui configuration.\n" + whereRefused (document));
}

// In the words vh-pack --check uses, so that the instrument maker finds the
// same place either way.
juce::String InstrumentLoader::whereRefused (const SetupXml::Document& document) const
{
    // The document must hold a refusal, since it is dereferenced here.
    return setupSource + ", " + document.refusal()->describe();
}
