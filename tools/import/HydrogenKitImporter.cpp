#include "Importers.h"

ImportedInstrument Importers::importHydrogenKit (const juce::File& kit)
{
    throw ImportError (kit.getFullPathName().toStdString() + ": Hydrogen drum kits cannot be imported yet");
}
