#include "Importers.h"

ImportedInstrument Importers::importSfz (const juce::File& sfzFile)
{
    throw ImportError (sfzFile.getFullPathName().toStdString() + ": SFZ files cannot be imported yet");
}
