#include "editor/PluginEditor.h"

#include "Limits.h"
#include "editor/DBParameterSlider.h"
#include "editor/GeneratedEditorLook.h"
#include "editor/ParameterChoiceComboBox.h"
#include "editor/ParameterFloatSlider.h"
#include "editor/ParameterIntComboBox.h"
#include "editor/ParameterIntSlider.h"
#include "editor/ParameterKeyRangeMidiKeyboardComponent.h"
#include "editor/ParameterToggleButton.h"
#include "editor/PatchKeyboardComponent.h"
#include "editor/PatchListComboBox.h"
#include "editor/PrcParameterSlider.h"
#include "editor/UIConfigurationReader.h"

namespace
{
// At 30 ticks a second a visible control can trail its parameter by about 33 ms.
constexpr int pollingRateHz = 30;
constexpr int reloadButtonWidth = 70;
constexpr int reloadButtonHeight = 20;

// Configuration text is held as UTF-8 bytes, and size() counts bytes, which is the length that
// juce::String::fromUTF8 expects.
juce::String fromUTF8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

// The captions in createUIElements are separate literals with the same text: a changed caption
// leaves the ID as it is, and findElement looks for the ID.
const char* const CorvaneAudioProcessorEditor::reloadPatchesButtonID = "Rel.Conf";
const char* const CorvaneAudioProcessorEditor::reloadUIButtonID = "Rel.UI";

CorvaneAudioProcessorEditor::CorvaneAudioProcessorEditor (CorvaneAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), processor (owner)
{
    uiUpdateTimer.startTimerHz (pollingRateHz);
    readConfiguration();

    if (generated)
        setSize (Limits::generatedEditorWidth, Limits::generatedEditorHeight);
    else
        setSize (windowSize (uiConfig.w, Limits::defaultEditorWidth), windowSize (uiConfig.h, Limits::defaultEditorHeight));

    createUIElements();
    updateUIControls();
    processor.addListener (this);
}

CorvaneAudioProcessorEditor::~CorvaneAudioProcessorEditor()
{
    // With the listener gone first, no reload can build new elements during teardown. The controls
    // then die while the timer and the looks in uiConfig still exist.
    processor.removeListener (this);
    removeUIElements();
    uiUpdateTimer.stopTimer();
}

int CorvaneAudioProcessorEditor::windowSize (int configured, int defaultSize) noexcept
{
    // The default is returned as it stands, without being held to the maximum.
    if (configured < Limits::minEditorSize)
        return defaultSize;
    return juce::jmin (configured, Limits::maxEditorSize);
}

//==============================================================================
void CorvaneAudioProcessorEditor::readConfiguration()
{
    if (! processor.isUIConfigurationReadable())
    {
        setGenerated (false);
        return;
    }

    UIConfigurationReader().configureUIElementsFromXML (
        processor.getSetupDocument(), [this] (const std::string& name) { return processor.getPicture (name); }, uiConfig);
    setGenerated (! uiConfig.layoutGiven);

    if (generated)
    {
        generatedWithFilterKnobs = processor.getPatchBank().hasAnyFilter();
        generatedLayout().configure (uiConfig);
        uiConfig.addLookAndFeel (GeneratedEditorLayout::lookName, std::make_unique<GeneratedEditorLook>());
    }
}

// The host may resize a generated window within its limits; a maker's window
// keeps the size its document gives.
void CorvaneAudioProcessorEditor::setGenerated (bool shouldBeGenerated)
{
    if (generated == shouldBeGenerated)
        return;

    generated = shouldBeGenerated;

    if (generated)
    {
        setResizeLimits (Limits::minGeneratedEditorWidth, Limits::minGeneratedEditorHeight,
                         Limits::maxGeneratedEditorWidth, Limits::maxGeneratedEditorHeight);
        setResizable (true, false);
    }
    else
    {
        setConstrainer (nullptr);
        setResizable (false, false);
    }
}

GeneratedEditorLayout CorvaneAudioProcessorEditor::generatedLayout() const
{
    return { getWidth(), getHeight(), generatedWithFilterKnobs };
}

void CorvaneAudioProcessorEditor::resized()
{
    if (generated)
        layOutGeneratedElements();
}

void CorvaneAudioProcessorEditor::layOutGeneratedElements()
{
    const auto layout = generatedLayout();

    for (const auto& entry : layout.getEntries())
        if (auto* element = findElement (entry.name))
            element->setBounds (entry.x, entry.y, entry.w, entry.h);
}

void CorvaneAudioProcessorEditor::patchChanged()
{
    // Patches read again may bring a filter to the instrument or take its
    // last one away; only a reload changes that, never a program change,
    // so no list or button is destroyed under its own click.
    if (generated && processor.getPatchBank().hasAnyFilter() != generatedWithFilterKnobs)
    {
        uiConfigurationChanged();
        return;
    }

    updateUIControls();
}

// The elements go before the looks they use are destroyed. A document that no
// longer reads leaves the window empty, reload buttons included, until it
// reads again.
void CorvaneAudioProcessorEditor::uiConfigurationChanged()
{
    removeUIElements();
    uiConfig.cleanup();

    if (! processor.isUIConfigurationReadable())
    {
        setGenerated (false);
        return;
    }

    readConfiguration();
    createUIElements();
    updateUIControls();
}

void CorvaneAudioProcessorEditor::backgroundChanged()
{
    repaint();
}

void CorvaneAudioProcessorEditor::updateUIControls()
{
    const auto* patchDefinition = processor.getCurrentPatch();

    // The patches may have been read again.
    if (patchList != nullptr)
        patchList->refill();

    if (patchKeyboard != nullptr)
        patchKeyboard->setPatch (patchDefinition);

    if (patchDefinition == nullptr)
        return;

    if (keyboard != nullptr)
    {
        keyboard->setPlayRange (patchDefinition->playRangeFrom, patchDefinition->playRangeTo);
        keyboard->setKeyswitchRange (patchDefinition->keyswitchRangeFrom, patchDefinition->keyswitchRangeTo);
        // The keyboard starts from no shift; the next tick applies the
        // parameters' shifts again.
        keyboard->setPlayRangeShift (0);
        keyboard->setKeyswitchRangeShift (0);
        keyboard->centerVisibleRange();
    }

    if (soundSetList != nullptr)
    {
        // The list follows the sound-set parameter at the next tick; refilling
        // it writes nothing.
        soundSetList->clear (juce::dontSendNotification);
        const auto& names = patchDefinition->soundSetNames;
        for (int i = 0; i < names.size(); ++i)
            soundSetList->addItem (names[i].isNotEmpty() ? names[i] : juce::String (i), i + 1);
    }
}

//==============================================================================
void CorvaneAudioProcessorEditor::removeUIElements()
{
    removeAllChildren();

    reloadPatchesButton = nullptr;
    reloadUIButton = nullptr;
    aboutButton = nullptr;
    keyboard = nullptr;
    patchKeyboard = nullptr;
    soundSetList = nullptr;
    patchList = nullptr;

    while (! elements.empty())
        elements.pop_back();
}

template <typename ComponentType>
ComponentType* CorvaneAudioProcessorEditor::adopt (std::unique_ptr<ComponentType> component)
{
    // Taken before the move empties the unique_ptr. The pointer stays good while the vector grows,
    // since only the owning pointers are moved, and it ends with removeUIElements.
    auto* raw = component.get();
    elements.push_back (std::move (component));
    return raw;
}

juce::TextButton* CorvaneAudioProcessorEditor::addReloadButton (const char* text, const char* id, bool show,
                                                                juce::Rectangle<int> bounds)
{
    auto* button = adopt (std::make_unique<juce::TextButton> (text));
    button->setComponentID (id);
    // The button is added even when it is not to be shown, so findElement can still find it; it
    // then stays hidden and has no bounds.
    addChildComponent (button);
    button->addListener (this);

    if (show)
    {
        button->setBounds (bounds);
        button->setVisible (true);
    }

    return button;
}

void CorvaneAudioProcessorEditor::createUIElements()
{
    reloadPatchesButton = addReloadButton ("Rel.Conf", reloadPatchesButtonID, uiConfig.showReloadPatchesButton,
                                           { 0, 0, reloadButtonWidth, reloadButtonHeight });
    reloadUIButton = addReloadButton ("Rel.UI", reloadUIButtonID, uiConfig.showReloadUIButton,
                                      { reloadButtonWidth, 0, reloadButtonWidth, reloadButtonHeight });

    for (const auto& element : editorElements())
        if (entryFor (element.name) != nullptr)
            createElement (element);

    if (generated)
        layOutGeneratedElements();
}

void CorvaneAudioProcessorEditor::createElement (const EditorElement& element)
{
    using Kind = EditorElementKind;

    switch (element.kind)
    {
        case Kind::label:
            createAndConfigureLabel (element.name);
            return;

        case Kind::aboutButton:
            aboutButton = adopt (std::make_unique<juce::TextButton>());
            aboutButton->addListener (this);
            addAndConfigureButton (aboutButton, element.name);
            return;

        case Kind::keyboard:
        {
            auto& p = processor.getPluginParameters();

            if (generated)
            {
                patchKeyboard = adopt (std::make_unique<PatchKeyboardComponent> (
                    processor.getKeyboardState(), &uiUpdateTimer, *p.plRangeShift, *p.ksRangeShift, *p.soundSet));
                addAndConfigureComponent (patchKeyboard, element.name);
                return;
            }

            keyboard = adopt (std::make_unique<ParameterKeyRangeMidiKeyboardComponent> (
                processor.getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard, &uiUpdateTimer,
                *p.plRangeShift, *p.ksRangeShift));
            addAndConfigureComponent (keyboard, element.name);
            return;
        }

        case Kind::soundSetList:
            if (auto* parameter = dynamic_cast<juce::AudioParameterInt*> (parameterWithID (element.parameterID)))
            {
                soundSetList = adopt (std::make_unique<ParameterIntComboBox> (&uiUpdateTimer, *parameter));
                if (generated)
                    soundSetList->setTextWhenNothingSelected ("none");
                addAndConfigureComboBox (soundSetList, element.name);
            }
            return;

        case Kind::patchList:
            patchList = adopt (std::make_unique<PatchListComboBox> (&uiUpdateTimer, processor));
            addAndConfigureComboBox (patchList, element.name);
            return;

        case Kind::integerKnob:
        case Kind::realKnob:
        case Kind::decibelKnob:
        case Kind::percentKnob:
            if (auto knob = makeKnob (element))
                addAndConfigureSlider (adopt (std::move (knob)), element.name);
            return;

        case Kind::toggle:
            if (auto* parameter = dynamic_cast<juce::AudioParameterBool*> (parameterWithID (element.parameterID)))
                addAndConfigureButton (adopt (std::make_unique<ParameterToggleButton> (&uiUpdateTimer, *parameter)),
                                       element.name);
            return;

        case Kind::choiceList:
            if (auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (parameterWithID (element.parameterID)))
                addAndConfigureComboBox (adopt (std::make_unique<ParameterChoiceComboBox> (&uiUpdateTimer, *parameter)),
                                         element.name);
            return;
    }
}

// A knob of the element's kind, or null when its parameter is not of the type
// the kind needs.
std::unique_ptr<ParameterSlider> CorvaneAudioProcessorEditor::makeKnob (const EditorElement& element)
{
    auto* parameter = parameterWithID (element.parameterID);
    auto* timer = &uiUpdateTimer;

    switch (element.kind)
    {
        case EditorElementKind::integerKnob:
            if (auto* p = dynamic_cast<juce::AudioParameterInt*> (parameter))
                return std::make_unique<ParameterIntSlider> (timer, *p, element.suffix, element.skew, false);
            break;
        case EditorElementKind::realKnob:
            if (auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameter))
                return std::make_unique<ParameterFloatSlider> (timer, *p, element.suffix, element.skew, false, element.decimals);
            break;
        case EditorElementKind::decibelKnob:
            if (parameter != nullptr)
                return std::make_unique<DBParameterSlider> (timer, *parameter, element.skew, false);
            break;
        case EditorElementKind::percentKnob:
            if (parameter != nullptr)
                return std::make_unique<PrcParameterSlider> (timer, *parameter, element.skew, false);
            break;
        case EditorElementKind::label:
        case EditorElementKind::aboutButton:
        case EditorElementKind::keyboard:
        case EditorElementKind::soundSetList:
        case EditorElementKind::patchList:
        case EditorElementKind::toggle:
        case EditorElementKind::choiceList:
            break;
    }

    return nullptr;
}

juce::RangedAudioParameter* CorvaneAudioProcessorEditor::parameterWithID (const juce::String& id) const
{
    // Searches the parameters in order on each call, and the first one with a matching ID wins.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return ranged;

    return nullptr;
}

//==============================================================================
const UIElementConfig* CorvaneAudioProcessorEditor::entryFor (const std::string& name) const
{
    return uiConfig.getElementConfig (name);
}

void CorvaneAudioProcessorEditor::place (juce::Component& component, const UIElementConfig& entry,
                                         const std::string& name, bool applySize)
{
    component.setComponentID (juce::String (name));
    // Added without being made visible. The callers show the component as their last step, so it
    // never appears unplaced or unstyled.
    addChildComponent (component);

    // Bounds of 10, 20, 100, 30 with a separate size of 200 by 60 end as 10, 20, 200, 60 when
    // applySize is set. The keyboard and the list boxes ask for that; labels, buttons and knobs
    // use the bounds alone.
    if (entry.hasBounds())
        component.setBounds (entry.x, entry.y, entry.w, entry.h);

    // Keeps the position, replaces the size.
    if (applySize && entry.hasSize())
        component.setSize (entry.sizeX, entry.sizeY);

    // An unknown look leaves the framework's default.
    if (auto* look = uiConfig.getLookAndFeel (entry.lookAndFeel))
        component.setLookAndFeel (look);
}

juce::Label* CorvaneAudioProcessorEditor::createAndConfigureLabel (const std::string& name)
{
    const auto* entry = entryFor (name);
    // A label without text is not created at all, so findElement returns null for it.
    if (entry == nullptr || entry->param.empty())
        return nullptr;

    const auto visible = entry->visible;
    auto* label = adopt (std::make_unique<juce::Label> (juce::String(), fromUTF8 (entry->param)));
    place (*label, *entry, name, false);
    label->setJustificationType (juce::Justification::centred);
    label->setVisible (visible);
    return label;
}

void CorvaneAudioProcessorEditor::addAndConfigureButton (juce::Button* button, const std::string& name)
{
    const auto* entry = entryFor (name);
    if (entry == nullptr)
        return;

    place (*button, *entry, name, false);
    // An empty text keeps the caption the button already has.
    if (! entry->param.empty())
        button->setButtonText (fromUTF8 (entry->param));
    button->setVisible (entry->visible);
}

void CorvaneAudioProcessorEditor::addAndConfigureComponent (juce::Component* component, const std::string& name)
{
    const auto* entry = entryFor (name);
    if (entry == nullptr)
        return;

    place (*component, *entry, name, true);
    component->setVisible (entry->visible);
}

void CorvaneAudioProcessorEditor::addAndConfigureSlider (ParameterSlider* slider, const std::string& name)
{
    const auto* entry = entryFor (name);
    if (entry == nullptr)
        return;

    // Before the knob joins the window: without a value box its drag pop-up
    // then goes on the desktop, above everything.
    slider->enableTextBox (entry->showTextBox);
    place (*slider, *entry, name, false);
    slider->setVisible (entry->visible);
}

void CorvaneAudioProcessorEditor::addAndConfigureComboBox (juce::ComboBox* comboBox, const std::string& name)
{
    addAndConfigureComponent (comboBox, name);
}

//==============================================================================
juce::Component* CorvaneAudioProcessorEditor::findElement (const juce::String& name) const
{
    // Looks at direct children only, which is enough because place and addReloadButton add each
    // element straight to the window.
    return findChildWithID (name);
}

void CorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (generated)
    {
        if (auto* look = dynamic_cast<GeneratedEditorLook*> (uiConfig.getLookAndFeel (GeneratedEditorLayout::lookName)))
        {
            look->drawWindow (g, generatedLayout(),
                              GeneratedEditorLayout::titleOf (uiConfig.aboutText, processor.getName()),
                              GeneratedEditorLayout::summaryOf (uiConfig.aboutText));
            return;
        }
    }

    const auto& background = processor.getBackground();

    if (uiConfig.showBackground && background.isValid())
    {
        g.drawImageAt (background, 0, 0);
        return;
    }

    // No picture to show (none wanted, none given, or one that did not
    // decode): the whole window goes black rather than showing whatever was
    // on screen before.
    g.fillAll (juce::Colours::black);
}

void CorvaneAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // Null has to be turned away before the comparisons: the button members are null while their
    // elements do not exist, and a null argument would match them.
    if (button == nullptr)
        return;

    if (button == reloadPatchesButton)
    {
        processor.reloadPatches();
    }
    else if (button == reloadUIButton)
    {
        // Destroys this very button; the framework's click dispatch notices,
        // and nothing of the old button is used after the reload.
        processor.reloadUI();
    }
    else if (button == aboutButton)
    {
        // Returns at once and leaves the box open, so the message thread is not held up until the
        // player closes it.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "About",
                                                fromUTF8 (uiConfig.aboutText),
                                                "OK");
    }
}
