#include "editor/PluginEditor.h"

#include "Limits.h"
#include "editor/DBParameterSlider.h"
#include "editor/ParameterChoiceComboBox.h"
#include "editor/ParameterFloatSlider.h"
#include "editor/ParameterIntComboBox.h"
#include "editor/ParameterIntSlider.h"
#include "editor/ParameterKeyRangeMidiKeyboardComponent.h"
#include "editor/ParameterToggleButton.h"
#include "editor/PrcParameterSlider.h"
#include "plugin/PluginProcessor.h"

namespace
{
constexpr int pollingRateHz = 30;
constexpr int reloadButtonWidth = 70;
constexpr int reloadButtonHeight = 20;

// Skews of the knob kinds: gains and times spend more travel on small values.
constexpr float linear = 1.0f;
constexpr float fineLow = 0.25f;

juce::String fromUTF8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

const char* const labelNames[] = {
    "LbGain", "LbPan", "LbTuneSt", "LbTune", "LbVelSens", "LbEnvOffset", "LbEnvAttack", "LbEnvHold",
    "LbEnvDecay", "LbEnvSustain", "LbEnvRelease", "LbLayer1Gain", "LbLayer2Gain", "LbLayer3Gain",
    "LbLayer4Gain", "LbPressureMode", "LbPressureController", "LbPitchWheelMode", "LbPitchWheelRange",
    "LbPitchWheelRelease", "LbPitchWheelOffset", "LbPitchWheelAttack", "LbLegatoMode", "LbLegatoRelease",
    "LbLegatoOffset", "LbLegatoAttack", "LbKeySwitchRangeShift", "LbPlayRangeShift", "LbMonoMode", "LbDfd",
    "LbSoundSet"
};
} // namespace

const char* const CorvaneAudioProcessorEditor::reloadPatchesButtonID = "Rel.Conf";
const char* const CorvaneAudioProcessorEditor::reloadUIButtonID = "Rel.UI";

CorvaneAudioProcessorEditor::CorvaneAudioProcessorEditor (CorvaneAudioProcessor& owner, UIConfig* config)
    : juce::AudioProcessorEditor (owner), processor (owner), uiConfig (config)
{
    uiUpdateTimer.startTimerHz (pollingRateHz);

    const int w = config != nullptr ? config->w : Limits::defaultEditorWidth;
    const int h = config != nullptr ? config->h : Limits::defaultEditorHeight;
    setSize (windowSize (w, Limits::defaultEditorWidth), windowSize (h, Limits::defaultEditorHeight));

    createUIElements();
}

CorvaneAudioProcessorEditor::~CorvaneAudioProcessorEditor()
{
    processor.editorDestroyed (this);
    removeUIElements();
    uiUpdateTimer.stopTimer();
}

int CorvaneAudioProcessorEditor::windowSize (int configured, int defaultSize) noexcept
{
    if (configured < Limits::minEditorSize)
        return defaultSize;
    return juce::jmin (configured, Limits::maxEditorSize);
}

//==============================================================================
void CorvaneAudioProcessorEditor::setBackgroundImg (const juce::Image* image)
{
    backgroundImage = image;
    repaint();
}

void CorvaneAudioProcessorEditor::setPatchDefinition (PatchDefinition* patch)
{
    patchDefinition = patch;

    if (patchDefinition != nullptr)
        updateUIControls();
}

void CorvaneAudioProcessorEditor::updateUIControls()
{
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
    soundSetList = nullptr;

    while (! elements.empty())
        elements.pop_back();
}

void CorvaneAudioProcessorEditor::recreateUIElements (UIConfig* config)
{
    uiConfig = config;
    createUIElements();
}

template <typename ComponentType>
ComponentType* CorvaneAudioProcessorEditor::adopt (std::unique_ptr<ComponentType> component)
{
    auto* raw = component.get();
    elements.push_back (std::move (component));
    return raw;
}

juce::TextButton* CorvaneAudioProcessorEditor::addReloadButton (const char* text, const char* id, bool show,
                                                                juce::Rectangle<int> bounds)
{
    auto* button = adopt (std::make_unique<juce::TextButton> (text));
    button->setComponentID (id);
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
    if (uiConfig == nullptr)
        return;

    auto& p = processor.parameters;
    UIUpdateTimer* timer = &uiUpdateTimer;

    reloadPatchesButton = addReloadButton ("Rel.Conf", reloadPatchesButtonID, uiConfig->showReloadPatchesButton,
                                           { 0, 0, reloadButtonWidth, reloadButtonHeight });
    reloadUIButton = addReloadButton ("Rel.UI", reloadUIButtonID, uiConfig->showReloadUIButton,
                                      { reloadButtonWidth, 0, reloadButtonWidth, reloadButtonHeight });

    for (const auto* name : labelNames)
        createAndConfigureLabel (name);

    if (entryFor ("BuAbout") != nullptr)
    {
        aboutButton = adopt (std::make_unique<juce::TextButton>());
        aboutButton->addListener (this);
        addAndConfigureButton (aboutButton, "BuAbout");
    }

    if (entryFor ("CoMidiKeyboard") != nullptr)
    {
        keyboard = adopt (std::make_unique<ParameterKeyRangeMidiKeyboardComponent> (
            processor.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard, timer,
            *p.plRangeShift, *p.ksRangeShift));
        addAndConfigureComponent (keyboard, "CoMidiKeyboard");
    }

    auto knob = [this] (const std::string& name, auto make)
    {
        if (entryFor (name) != nullptr)
            addAndConfigureSlider (adopt (make()), name);
    };
    auto toggle = [this, timer] (const std::string& name, juce::AudioParameterBool& parameter)
    {
        if (entryFor (name) != nullptr)
            addAndConfigureButton (adopt (std::make_unique<ParameterToggleButton> (timer, parameter)), name);
    };
    auto choices = [this, timer] (const std::string& name, juce::AudioParameterChoice& parameter)
    {
        if (entryFor (name) != nullptr)
            addAndConfigureComboBox (adopt (std::make_unique<ParameterChoiceComboBox> (timer, parameter)), name);
    };
    auto intKnob = [timer] (juce::AudioParameterInt& parameter, const char* suffix, float skew)
    {
        return [=, &parameter] { return std::make_unique<ParameterIntSlider> (timer, parameter, suffix, skew, false); };
    };
    auto floatKnob = [timer] (juce::AudioParameterFloat& parameter, const char* suffix, float skew)
    {
        return [=, &parameter] { return std::make_unique<ParameterFloatSlider> (timer, parameter, suffix, skew, false); };
    };
    auto dbKnob = [timer] (juce::AudioParameterFloat& parameter, float skew)
    {
        return [=, &parameter] { return std::make_unique<DBParameterSlider> (timer, parameter, skew, false); };
    };
    auto prcKnob = [timer] (juce::AudioParameterFloat& parameter, float skew)
    {
        return [=, &parameter] { return std::make_unique<PrcParameterSlider> (timer, parameter, skew, false); };
    };

    // Bound crosswise to their names: setup documents place and caption
    // these two knobs accordingly. The keyboard applies each shift to the
    // range its parameter names.
    knob ("SlPlayRangeShift", intKnob (*p.ksRangeShift, " st", linear));
    knob ("SlKeySwitchRangeShift", intKnob (*p.plRangeShift, " st", linear));

    toggle ("BuMonoMode", *p.monoMode);
    toggle ("BuDfd", *p.dfd);

    if (entryFor ("CbSoundSet") != nullptr)
    {
        soundSetList = adopt (std::make_unique<ParameterIntComboBox> (timer, *p.soundSet));
        addAndConfigureComboBox (soundSetList, "CbSoundSet");
    }

    knob ("SlGain", dbKnob (*p.gain, fineLow));
    knob ("SlPan", prcKnob (*p.pan, linear));
    knob ("SlTune", floatKnob (*p.tune, " st", linear));
    knob ("SlTuneSt", intKnob (*p.tuneSt, " st", linear));
    knob ("SlVelSens", floatKnob (*p.veloSens, "", linear));
    choices ("CbPressureMode", *p.pressureMode);
    choices ("CbPressureController", *p.pressureController);

    for (int n = 0; n < PluginParameters::numLayers; ++n)
        knob ("SlLayer" + std::to_string (n) + "Gain", dbKnob (*p.layerGainDb[(size_t) n], fineLow));

    knob ("SlEnvOffset", floatKnob (*p.offsetT, " s", fineLow));
    knob ("SlEnvAttack", floatKnob (*p.attackT, " s", fineLow));
    knob ("SlEnvHold", floatKnob (*p.holdT, " s", fineLow));
    knob ("SlEnvDecay", floatKnob (*p.decayT, " s", fineLow));
    knob ("SlEnvSustain", dbKnob (*p.sustainDb, fineLow));
    knob ("SlEnvRelease", floatKnob (*p.releaseT, " s", fineLow));

    choices ("CbLegatoMode", *p.legatoMode);
    knob ("SlLegatoRelease", floatKnob (*p.legatoReleaseT, " s", fineLow));
    knob ("SlLegatoOffset", floatKnob (*p.legatoOffsetT, " s", fineLow));
    knob ("SlLegatoAttack", floatKnob (*p.legatoAttackT, " s", fineLow));

    choices ("CbPitchWheelMode", *p.pitchWheelMode);
    knob ("SlPitchWheelRange", intKnob (*p.pitchWheelRange, " st", linear));
    knob ("SlPitchWheelRelease", floatKnob (*p.pitchWheelRetriggerReleaseT, " s", fineLow));
    knob ("SlPitchWheelOffset", floatKnob (*p.pitchWheelRetriggerOffsetT, " s", fineLow));
    knob ("SlPitchWheelAttack", floatKnob (*p.pitchWheelRetriggerAttackT, " s", fineLow));

    for (int k = 0; k < PluginParameters::numKeyGroups; ++k)
    {
        const auto kg = std::to_string (k);
        const auto i = (size_t) k;
        toggle ("BuKg" + kg + "Mono", *p.kgMono[i]);
        knob ("SlKg" + kg + "GainDb", dbKnob (*p.kgGainDb[i], fineLow));
        knob ("SlKg" + kg + "Pan", prcKnob (*p.kgPan[i], linear));
        knob ("SlKg" + kg + "TuneSt", intKnob (*p.kgTuneSt[i], " st", linear));
        knob ("SlKg" + kg + "Tune", floatKnob (*p.kgTune[i], " st", linear));
        knob ("SlKg" + kg + "Bevel", floatKnob (*p.kgBevel[i], "", linear));
    }
}

//==============================================================================
const UIElementConfig* CorvaneAudioProcessorEditor::entryFor (const std::string& name) const
{
    return uiConfig != nullptr ? uiConfig->getElementConfig (name) : nullptr;
}

void CorvaneAudioProcessorEditor::place (juce::Component& component, const UIElementConfig& entry,
                                         const std::string& name, bool applySize)
{
    component.setComponentID (juce::String (name));
    addChildComponent (component);

    if (entry.hasBounds())
        component.setBounds (entry.x, entry.y, entry.w, entry.h);

    // Keeps the position, replaces the size.
    if (applySize && entry.hasSize())
        component.setSize (entry.sizeX, entry.sizeY);

    // An unknown look leaves the framework's default.
    if (auto* look = uiConfig->getLookAndFeel (entry.lookAndFeel))
        component.setLookAndFeel (look);
}

juce::Label* CorvaneAudioProcessorEditor::createAndConfigureLabel (const std::string& name)
{
    const auto* entry = entryFor (name);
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
    return findChildWithID (name);
}

void CorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    const bool showBackground = uiConfig != nullptr && uiConfig->showBackground;

    if (showBackground && backgroundImage != nullptr && backgroundImage->isValid())
    {
        g.drawImageAt (*backgroundImage, 0, 0);
        return;
    }

    // No picture to show (none wanted, none given, or one that did not
    // decode): the whole window goes black rather than showing whatever was
    // on screen before.
    g.fillAll (juce::Colours::black);
}

void CorvaneAudioProcessorEditor::buttonClicked (juce::Button* button)
{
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
        updateUIControls();
    }
    else if (button == aboutButton)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "About",
                                                uiConfig != nullptr ? fromUTF8 (uiConfig->aboutText) : juce::String(),
                                                "OK");
    }
}
