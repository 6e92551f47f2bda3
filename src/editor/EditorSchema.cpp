/*
 * Describes, as constant tables, which attributes and child elements the editor's part of a setup
 * document may carry, and the type of each attribute. The tables form a tree joined by pointers:
 * root leads to infos and ui, and these lead down to the text lines, the placed elements, the
 * about box and the looks.
 */
#include "editor/EditorSchema.h"

// Defined children first: each table points at the tables of its children.
namespace EditorSchema
{
using SetupXml::Element;
using T = SetupXml::Type;

// All text inside a line is shown, nested elements included.
const Element line { "Line", {}, {}, {}, true };
const Element licence { "Licence", {}, { &line } };
const Element infos { "Infos", {}, { &licence } };

const Element element { "Element", {
    { "name", T::text },
    { "x", T::integer },
    { "y", T::integer },
    { "w", T::integer },
    { "h", T::integer },
    { "sizeX", T::integer },
    { "sizeY", T::integer },
    { "param", T::text },
    { "visible", T::boolean },
    { "showTextBox", T::boolean },
    { "lookAndFeel", T::text },
} };

const Element about { "About", {
    { "x", T::integer },
    { "y", T::integer },
    { "w", T::integer },
    { "h", T::integer },
} };

// A toggle has a width but no height here, and neither image has a frame count, so a document
// cannot state those under this table.
const Element lookAndFeel { "LookAndFeel", {
    { "name", T::text },
    { "rotarySliderWidth", T::integer },
    { "rotarySliderHeight", T::integer },
    { "toggleButtonWidth", T::integer },
    { "comboBoxBackgroundColour", T::colour },
    { "popupMenuBackgroundColour", T::colour },
    { "textButtonColour", T::colour },
    { "textBoxBackgroundColour", T::colour },
    { "textBoxTextColour", T::colour },
    { "textBoxTextEditColour", T::colour },
    { "textBoxHighlightColour", T::colour },
    { "textBoxHighlightedTextColour", T::colour },
    { "textBoxOutlineColour", T::colour },
    { "textBoxFocusedOutlineColour", T::colour },
    { "textBoxShadowColour", T::colour },
    { "sliderImage", T::text },
    { "toggleImage", T::text },
} };

const Element lookAndFeels { "LookAndFeels", {}, { &lookAndFeel } };

const Element ui { "UI", {
    { "w", T::integer },
    { "h", T::integer },
    { "showBackground", T::boolean },
    { "showReloadPatchesButton", T::boolean },
    { "showReloadUIButton", T::boolean },
}, { &element, &about, &lookAndFeels } };

// Sounds and Patches are listed by name only, so there is no table to descend into for them here.
const Element root { "Instrument", {}, { &infos, &ui }, { "Sounds", "Patches" } };
} // namespace EditorSchema
