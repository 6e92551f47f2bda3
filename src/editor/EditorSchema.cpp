#include "editor/EditorSchema.h"

#include "Limits.h"

// Defined children first: each table points at the tables of its children.
namespace EditorSchema
{
using namespace SetupXml;

// All text inside a line is shown, nested elements included.
const Element line { "Line", {}, {}, {}, true };
const Element licence { "Licence", {}, { &line } };
const Element infos { "Infos", {}, { &licence } };

const Element element { "Element", {
    text ("name"),
    integer ("x", -1, "pixels"),
    integer ("y", -1, "pixels"),
    integer ("w", -1, "pixels"),
    integer ("h", -1, "pixels"),
    integer ("sizeX", -1, "pixels"),
    integer ("sizeY", -1, "pixels"),
    text ("param"),
    // Shown only when the document says so.
    boolean ("visible", false),
    boolean ("showTextBox", false),
    text ("lookAndFeel"),
} };

const Element about { "About", {
    integer ("x", 0, "pixels"),
    integer ("y", 0, "pixels"),
    integer ("w", 0, "pixels"),
    integer ("h", 0, "pixels"),
} };

// Hex digits only: a "0x" or "#" prefix is skipped, and of more than eight
// digits the last eight count.
const Element lookAndFeel { "LookAndFeel", {
    text ("name", "default"),
    integer ("rotarySliderWidth", 0, "pixels"),
    integer ("rotarySliderHeight", 0, "pixels"),
    integer ("toggleButtonWidth", 0, "pixels"),
    colour ("comboBoxBackgroundColour", "0xa0cbb78a"),
    colour ("popupMenuBackgroundColour", "0xa0cbb78a"),
    colour ("textButtonColour", "0xa0cbb78a"),
    colour ("textBoxBackgroundColour", "0x1000200"),
    colour ("textBoxTextColour", "0x1000201"),
    colour ("textBoxTextEditColour", "0xff000000"),
    colour ("textBoxHighlightColour", "0x1000202"),
    colour ("textBoxHighlightedTextColour", "0x1000203"),
    colour ("textBoxOutlineColour", "0x1000205"),
    colour ("textBoxFocusedOutlineColour", "0x1000206"),
    colour ("textBoxShadowColour", "0x1000207"),
    text ("sliderImage"),
    text ("toggleImage"),
} };

const Element lookAndFeels { "LookAndFeels", {}, { &lookAndFeel } };

const Element ui { "UI", {
    // Sizes outside 100 to 4096 pixels are not held to the range: the
    // window takes its default size below it.
    integer ("w", Limits::defaultEditorWidth, "pixels"),
    integer ("h", Limits::defaultEditorHeight, "pixels"),
    boolean ("showBackground", true),
    boolean ("showReloadPatchesButton", false),
    boolean ("showReloadUIButton", false),
}, { &element, &about, &lookAndFeels } };

// Sounds and Patches are listed by name only, so there is no table to descend into for them here.
const Element root { "Instrument", {}, { &infos, &ui }, { "Sounds", "Patches" } };
} // namespace EditorSchema
