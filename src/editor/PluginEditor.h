#pragma once

#include "editor/ParameterSlider.h"
#include "editor/UIConfiguration.h"
#include "editor/UIUpdateTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

class CorvaneAudioProcessor;
class ParameterIntComboBox;
class ParameterKeyRangeMidiKeyboardComponent;
class PatchDefinition;

// The plug-in's window. It knows a fixed list of named elements (knobs,
// switches, list boxes, labels, the about button and the keyboard) and creates
// an element only when the UI configuration has an entry of that name,
// placing, sizing, styling and showing it as the entry says. Every control is
// bound to a host parameter and polled at 30 Hz while visible; the keyboard
// plays into the processor's keyboard state and marks the current patch's key
// ranges. Each element can be found by its configuration name as its
// component ID.
//
// The processor creates the window, hands it the background picture and every
// patch change, and rebuilds its elements on the reload-UI command.
//
// Threads: message thread only. The processor, its parameters, its keyboard
// state, the configuration and the background outlive the window; the patch
// handed over stays alive until the next hand-over.
class CorvaneAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Button::Listener
{
public:
    CorvaneAudioProcessorEditor (CorvaneAudioProcessor& processor, UIConfig* uiConfig);
    ~CorvaneAudioProcessorEditor() override;

    // Takes effect at the next repaint.
    void setBackgroundImg (const juce::Image* image);
    // Stores the patch and, when there is one, brings the keyboard marks and
    // the sound-set list in line with it.
    void setPatchDefinition (PatchDefinition* patch);
    void updateUIControls();

    // Destroys every element; recreateUIElements builds them again from the
    // (reloaded) configuration. The window keeps its size.
    void removeUIElements();
    void recreateUIElements (UIConfig* config);
    void createUIElements();

    void paint (juce::Graphics&) override;
    // Element positions are absolute; nothing to lay out.
    void resized() override {}
    void buttonClicked (juce::Button*) override;

    // An element by its configuration name ("SlGain", ...), or null.
    juce::Component* findElement (const juce::String& name) const;
    UIUpdateTimer& getUIUpdateTimer() noexcept { return uiUpdateTimer; }

    // Component IDs of the two reload buttons, which have no configuration name.
    static const char* const reloadPatchesButtonID;
    static const char* const reloadUIButtonID;

    // The window size for a configured one: sizes below the minimum take the
    // default, sizes above the maximum are held to it.
    static int windowSize (int configured, int defaultSize) noexcept;

private:
    juce::Label* createAndConfigureLabel (const std::string& name);
    void addAndConfigureButton (juce::Button* button, const std::string& name);
    void addAndConfigureComponent (juce::Component* component, const std::string& name);
    void addAndConfigureSlider (ParameterSlider* slider, const std::string& name);
    void addAndConfigureComboBox (juce::ComboBox* comboBox, const std::string& name);

    const UIElementConfig* entryFor (const std::string& name) const;
    // The steps every element shares: added hidden, placed, sized, styled, shown.
    void place (juce::Component& component, const UIElementConfig& entry, const std::string& name, bool applySize);
    template <typename ComponentType>
    ComponentType* adopt (std::unique_ptr<ComponentType> component);
    juce::TextButton* addReloadButton (const char* text, const char* id, bool show, juce::Rectangle<int> bounds);

    // Declared first: every control unregisters from it as it dies.
    UIUpdateTimer uiUpdateTimer;
    const juce::Image* backgroundImage = nullptr;
    CorvaneAudioProcessor& processor;
    PatchDefinition* patchDefinition = nullptr;
    UIConfig* uiConfig = nullptr;

    // Every element, in creation order (later ones lie above earlier ones);
    // destroyed in reverse order.
    std::vector<std::unique_ptr<juce::Component>> elements;
    juce::Button* reloadPatchesButton = nullptr;
    juce::Button* reloadUIButton = nullptr;
    juce::Button* aboutButton = nullptr;
    ParameterKeyRangeMidiKeyboardComponent* keyboard = nullptr;
    ParameterIntComboBox* soundSetList = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessorEditor)
};
