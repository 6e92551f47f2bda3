#include "definition/SetupXml.h"

#include "definition/XmlParseGuard.h"

namespace
{
// Far deeper than any setup document goes (about six levels), yet shallow
// enough that the framework's recursive parser cannot run out of stack.
constexpr int maxSetupNesting = 64;
} // namespace

std::unique_ptr<juce::XmlElement> SetupXml::parseInstrumentDocument (const std::string& xml)
{
    auto root = XmlParseGuard::parse (xml.data(), xml.size(), maxSetupNesting);

    if (root == nullptr || ! hasName (*root, "Instrument"))
        return nullptr;

    return root;
}
