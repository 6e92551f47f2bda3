#include "SetupDocumentCheck.h"

#include "ModulationCheck.h"
#include "PatchSoundCheck.h"

#include "definition/Configurator.h"
#include "definition/PatchBank.h"
#include "editor/UIConfigurationReader.h"

using SetupXml::Finding;

bool SetupDocumentCheck::Report::hasErrors() const
{
    return std::any_of (findings.begin(), findings.end(), [] (const Finding& f) { return f.severity == Finding::Severity::error; });
}

juce::StringArray SetupDocumentCheck::Report::lines (const juce::String& fileName) const
{
    juce::StringArray result;

    for (const auto& f : findings)
        result.add (fileName + ":" + juce::String (f.where.line) + ":" + juce::String (f.where.column) + ": "
                    + SetupXml::severityName (f.severity) + ": " + f.message);

    return result;
}

SetupDocumentCheck::Report SetupDocumentCheck::check (const std::string& setupXml,
                                                      const SetupXml::SampleLengths* samples,
                                                      const std::set<std::string>* pictureKeys)
{
    const SetupXml::Document document (setupXml);
    SetupXml::Findings findings (samples);

    for (const auto& note : document.notes())
        findings.add (note);

    Report report;

    if (const auto& refusal = document.refusal())
    {
        findings.add (*refusal);
        report.refused = true;
        report.findings = findings.sorted();
        return report;
    }

    PatchBank bank;
    Configurator().configurePatchBank (document, bank, &findings);
    PatchSoundCheck::check (document, bank, findings);
    ModulationCheck::check (document, bank, findings);

    // The looks find their film strips among the pictures; without pictures
    // to check against, the looks are read for their names and values only.
    juce::Image picture (juce::Image::ARGB, 1, 1, true);
    UIConfigurationReader::PictureLookup lookup;

    if (pictureKeys != nullptr)
        lookup = [pictureKeys, &picture] (const std::string& key) { return pictureKeys->count (key) != 0 ? &picture : nullptr; };

    UIConfig ui;
    UIConfigurationReader().configureUI (document, lookup, ui, &findings);

    const auto root = document.getXml().positionOf (*document.getRoot());

    if (bank.getNrOfPatchDefinitions() == 0)
        findings.add ({ Finding::Severity::warning, root, "the setup document defines no patch: the plug-in will offer no program" });

    if (samples != nullptr)
        for (const auto& [name, length] : *samples)
            if (findings.samplesUsed.count (name) == 0)
                findings.add ({ Finding::Severity::warning, root, "the sample " + juce::String (name).quoted() + " is not used by any sound" });

    report.findings = findings.sorted();
    return report;
}
