// The setup document, as text from an instrument maker: both halves read into
// a patch bank and an editor configuration.

#include "FuzzSupport.h"
#include "definition/Configurator.h"
#include "definition/PatchBank.h"
#include "editor/UIConfigurationReader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);

    PatchBank bank;
    Configurator().configurePatchBankFromXML (text, bank);

    // Looks name pictures in the container; without one they find none.
    UIConfig ui;
    UIConfigurationReader().configureUIElementsFromXML (text, nullptr, ui);
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialiseFramework();
    return 0;
}
