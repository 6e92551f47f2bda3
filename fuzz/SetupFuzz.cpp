// The setup document, as text from an instrument maker: both halves read into
// a patch bank and an editor configuration as the plug-in reads them, and
// checked as vh-pack --check checks them, which must refuse exactly what the
// plug-in refuses.

#include "FuzzSupport.h"
#include "SetupDocumentCheck.h"
#include "definition/Configurator.h"
#include "definition/PatchBank.h"
#include "editor/UIConfigurationReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);

    PatchBank bank;
    const bool read = Configurator().configurePatchBankFromXML (text, bank);

    // Looks name pictures in the container; without one they find none.
    UIConfig ui;
    UIConfigurationReader().configureUIElementsFromXML (text, nullptr, ui);

    // Short samples, so that loops are checked against lengths too.
    const SetupXml::SampleLengths samples { { "a", 100 }, { "b", 44100 } };
    const std::set<std::string> pictures { "a", "b" };
    const auto report = SetupDocumentCheck::check (text, &samples, &pictures);
    report.lines ("setup.xml");

    if (read == report.refused)
        std::abort();

    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialiseFramework();
    return 0;
}
