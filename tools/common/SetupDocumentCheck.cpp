#include "SetupDocumentCheck.h"

#include "definition/Configurator.h"
#include "definition/PatchBank.h"
#include "definition/XmlParseGuard.h"

#include <map>

namespace
{
    juce::String quoted (const std::string& s) { return juce::String (s).quoted(); }

    // The framework's tag comparison, as the setup reader matches element names.
    bool isTag (const juce::XmlElement& e, const char* name)
    {
        return e.getTagName().equalsIgnoreCase (name);
    }

    juce::String describeParseFailure (const std::string& setupXml)
    {
        const auto text = juce::String::fromUTF8 (setupXml.data(), (int) setupXml.size());

        // Deeply nested text would exhaust the parser's stack; the plug-in refuses it too.
        if (! XmlParseGuard::isSafeToParse (text, 64))
            return "the setup document is not well-formed XML the plug-in accepts";

        juce::XmlDocument doc (text);
        const auto root = doc.getDocumentElement();

        if (root == nullptr)
            return "the setup document does not parse: " + doc.getLastParseError();

        return "the setup document's root element is " + root->getTagName().quoted() + ", not \"Instrument\"";
    }

    void checkPlacements (const juce::XmlElement& root, juce::StringArray& warnings)
    {
        // The reader skips a placement whose sound the pool lacks, without a word.
        std::set<juce::String> pooled;

        for (auto* section : root.getChildIterator())
        {
            if (isTag (*section, "Sounds"))
            {
                for (auto* sound : section->getChildIterator())
                    if (isTag (*sound, "Sound"))
                        pooled.insert (sound->getStringAttribute ("name"));
            }
            else if (isTag (*section, "Patches"))
            {
                for (auto* patch : section->getChildIterator())
                {
                    if (! isTag (*patch, "Patch"))
                        continue;

                    // Only the first "Sounds" of a patch counts.
                    const juce::XmlElement* sounds = nullptr;

                    for (auto* e : patch->getChildIterator())
                        if (isTag (*e, "Sounds")) { sounds = e; break; }

                    if (sounds == nullptr)
                        continue;

                    for (auto* placement : sounds->getChildIterator())
                    {
                        if (! isTag (*placement, "Sound"))
                            continue;

                        const auto name = placement->getStringAttribute ("name");

                        if (pooled.count (name) == 0)
                            warnings.add ("patch " + patch->getStringAttribute ("name").quoted()
                                          + " places sound " + name.quoted()
                                          + ", which no Sounds section before it defines; the patch will lack it");
                    }
                }
            }
        }
    }

    void checkLooks (const juce::XmlElement& root, const std::set<std::string>& pictureKeys,
                     juce::StringArray& errors)
    {
        for (auto* ui : root.getChildIterator())
        {
            if (! isTag (*ui, "UI"))
                continue;

            for (auto* looks : ui->getChildIterator())
            {
                if (! isTag (*looks, "LookAndFeels"))
                    continue;

                for (auto* look : looks->getChildIterator())
                {
                    if (! isTag (*look, "LookAndFeel"))
                        continue;

                    for (const auto* attribute : { "sliderImage", "toggleImage" })
                    {
                        const auto key = look->getStringAttribute (attribute);

                        if (key.isNotEmpty() && pictureKeys.count (key.toStdString()) == 0)
                            errors.add ("look " + look->getStringAttribute ("name", "default").quoted()
                                        + " names the picture " + key.quoted() + " (" + attribute
                                        + "), which is not among the pictures");
                    }
                }
            }
        }
    }
}

SetupDocumentCheck::Findings SetupDocumentCheck::check (const std::string& setupXml,
                                                        const std::set<std::string>& sampleNames,
                                                        const std::set<std::string>& pictureKeys)
{
    Findings findings;
    PatchBank bank;

    if (! Configurator().configurePatchBankFromXML (setupXml, bank))
    {
        findings.errors.add (describeParseFailure (setupXml));
        return findings;
    }

    // Accepted by the reader, so it parses here too.
    const auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (setupXml.data(), (int) setupXml.size()));

    std::set<std::string> used;

    for (const auto& [soundName, sound] : bank.soundDefinitions)
    {
        for (const auto& element : sound.soundElementDefinitions)
        {
            for (const auto& sampleName : element.sampleNames)
            {
                used.insert (sampleName);

                if (sampleNames.count (sampleName) == 0)
                    findings.errors.add ("sound " + quoted (soundName) + " names the sample " + quoted (sampleName)
                                         + ", which is not among the samples");
            }
        }
    }

    if (bank.getNrOfPatchDefinitions() == 0)
        findings.warnings.add ("the setup document defines no patch: the plug-in will offer no program");

    for (const auto& name : sampleNames)
        if (used.count (name) == 0)
            findings.warnings.add ("sample " + quoted (name) + " is not used by any sound");

    if (root != nullptr)
    {
        checkPlacements (*root, findings.warnings);
        checkLooks (*root, pictureKeys, findings.errors);
    }

    return findings;
}
