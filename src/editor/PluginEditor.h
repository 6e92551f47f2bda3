#pragma once

#include "editor/EditorElements.h"
#include "editor/GeneratedEditorLayout.h"
#include "editor/ParameterSlider.h"
#include "editor/UIConfiguration.h"
#include "editor/UIUpdateTimer.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

class ParameterIntComboBox;
class ParameterKeyRangeMidiKeyboardComponent;
class PatchKeyboardComponent;
class PatchListComboBox;

// The plug-in's window. It knows a fixed list of named elements (knobs,
// switches, list boxes, labels, the about button and the keyboard) and creates
// an element only when the UI configuration has an entry of that name,
// placing, sizing, styling and showing it as the entry says. Every control is
// bound to a host parameter and polled at 30 Hz while visible; the keyboard
// plays into the processor's keyboard state and marks the current patch's key
// ranges. Each element can be found by its configuration name as its
// component ID.
//
// A document without a "UI" section gets a window of the editor's own
// (GeneratedEditorLayout): the same elements, placed by code and drawn in a
// look of code (GeneratedEditorLook), with a keyboard that shows what each key
// does in the current patch; the host may resize it within limits, and the
// controls are placed again. A document with a "UI" section is shown exactly
// as it says.
//
// The window is a view of the processor: it reads its configuration from the
// processor's setup document, listens for patch changes and reloads, and
// rebuilds itself on them; the processor knows nothing of it.
//
// Threads: message thread only. The processor, its parameters, its keyboard
// state and its pictures outlive the window; the current patch is read from
// the processor whenever it is needed.
class CorvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Button::Listener,
                                    private CorvaneAudioProcessor::Listener
{
public:
    explicit CorvaneAudioProcessorEditor (CorvaneAudioProcessor& processor);
    ~CorvaneAudioProcessorEditor() override;

    // Brings the keyboard marks and the sound-set list in line with the
    // current patch, when there is one.
    void updateUIControls();

    // Destroys every element; createUIElements builds them again from the
    // configuration. The window keeps its size.
    void removeUIElements();
    void createUIElements();

    void paint (juce::Graphics&) override;
    // A maker's window places its elements absolutely; a generated one lays
    // them out again for the new size.
    void resized() override;

    // The window is the editor's own: the document has no "UI" section.
    bool isGenerated() const noexcept { return generated; }

    // An element by its configuration name ("SlGain", ...), or null.
    juce::Component* findElement (const juce::String& name) const;
    UIUpdateTimer& getUIUpdateTimer() noexcept { return uiUpdateTimer; }
    const UIConfig& getUIConfig() const noexcept { return uiConfig; }

    // Component IDs of the two reload buttons, which have no configuration name.
    static const char* const reloadPatchesButtonID;
    static const char* const reloadUIButtonID;

    // The window size for a configured one: sizes below the minimum take the
    // default, sizes above the maximum are held to it.
    static int windowSize (int configured, int defaultSize) noexcept;

private:
    void buttonClicked (juce::Button*) override;
    void patchChanged() override;
    void uiConfigurationChanged() override;
    void backgroundChanged() override;

    // Fills the configuration from the processor's setup document, when it
    // reads, or with the generated layout when the document has no "UI"
    // section; the window becomes resizable or fixed accordingly.
    void readConfiguration();
    void setGenerated (bool shouldBeGenerated);
    // The generated window's layout at the window's size, for the instrument
    // the configuration was read for.
    GeneratedEditorLayout generatedLayout() const;
    void layOutGeneratedElements();
    void createElement (const EditorElement& element);
    std::unique_ptr<ParameterSlider> makeKnob (const EditorElement& element);
    juce::RangedAudioParameter* parameterWithID (const juce::String& id) const;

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
    CorvaneAudioProcessor& processor;
    // Outlives the elements, which use its looks.
    UIConfig uiConfig;

    // Every element, in creation order (later ones lie above earlier ones);
    // destroyed in reverse order.
    std::vector<std::unique_ptr<juce::Component>> elements;
    juce::Button* reloadPatchesButton = nullptr;
    juce::Button* reloadUIButton = nullptr;
    juce::Button* aboutButton = nullptr;
    ParameterKeyRangeMidiKeyboardComponent* keyboard = nullptr;
    PatchKeyboardComponent* patchKeyboard = nullptr;
    ParameterIntComboBox* soundSetList = nullptr;
    PatchListComboBox* patchList = nullptr;
    bool generated = false;
    // The generated window shows the filter knobs: the instrument has a filter.
    bool generatedWithFilterKnobs = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessorEditor)
};
