#include <gtest/gtest.h>

#include "AudioThread.h"
#include "HostFixture.h"
#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>


// The editor as a host shows it: embedded in a window of the host's own, opened
// and closed many times over one instance while the audio thread plays, with
// program changes and state restores both while it is open and after it closed;
// both the window the editor lays out for a document without a "UI" section
// and a maker's own.
namespace
{
    void pump (int milliseconds) { pumpMessages (milliseconds); }

    // The host's window around the plug-in's editor.
    class HostWindow
    {
    public:
        explicit HostWindow (juce::AudioPluginInstance& plugin)
        {
            editor.reset (plugin.createEditorIfNeeded());
            EXPECT_NE (editor, nullptr);
            if (editor == nullptr)
                return;

            frame.setSize (juce::jmax (100, editor->getWidth()), juce::jmax (100, editor->getHeight()));
            frame.addAndMakeVisible (*editor);
            frame.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            frame.setVisible (true);
        }

        ~HostWindow()
        {
            // The framework's LV2 host embeds the plug-in's window and answers
            // its resize events with an asynchronous call that keeps a plain
            // pointer to the embedding, so what is waiting is handed out
            // first, as a host's message loop does between the last event and
            // the click on close. Hosts delete the editor first, then the
            // window it was shown in.
            drainMessages();
            editor.reset();
            frame.removeFromDesktop();
        }

        juce::AudioProcessorEditor* get() const noexcept { return editor.get(); }

        // As a host's window is resized: its frame first, the editor inside it.
        void resize (int width, int height)
        {
            frame.setSize (width, height);
            editor->setSize (width, height);
        }

    private:
        juce::Component frame;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    using Window = HostFixture::Window;

    class HostEditor : public ::testing::TestWithParam<std::tuple<HostedFormat, Window>>
    {
    protected:
        const HostedFormat& format() const { return std::get<0> (GetParam()); }
        Window window() const { return std::get<1> (GetParam()); }

        HostedInstall install { format(), [this] (const juce::File& data) { HostFixture::install (format(), data, window()); } };
    };

    std::string caseName (const ::testing::TestParamInfo<std::tuple<HostedFormat, Window>>& info)
    {
        return std::string (std::get<0> (info.param).label) + (std::get<1> (info.param) == Window::generated ? "_generated" : "_makers");
    }
}

TEST_P (HostEditor, OpensAndClosesRepeatedlyWhileProgramsChangeAndAudioRenders)
{
    auto plugin = install.instantiate();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    ASSERT_EQ (plugin->getNumPrograms(), 2);

    juce::MemoryBlock streamedState;
    ASSERT_TRUE (HostFixture::selectProgram (*plugin, HostFixture::streamed));
    plugin->getStateInformation (streamedState);

    plugin->prepareToPlay (48000.0, 256);
    AudioThread audio (*plugin);

    for (int round = 0; round < 5; ++round)
    {
        {
            HostWindow window (*plugin);
            pump (120);
            plugin->setCurrentProgram (round % 2);
            pump (60);
            plugin->setStateInformation (streamedState.getData(), (int) streamedState.getSize());
            pump (60);
        }

        // The editor is gone: changes now must not reach it.
        pump (30);
        HostFixture::selectProgram (*plugin, HostFixture::whole);
        plugin->setStateInformation (streamedState.getData(), (int) streamedState.getSize());
        pump (30);
    }

    audio.stop();
    plugin->releaseResources();
    EXPECT_FALSE (audio.hadNonFinite());
    EXPECT_TRUE (audio.sounded());
}

TEST_P (HostEditor, InstancesOpenedAndClosedWithTheirEditorsShowing)
{
    for (int round = 0; round < 4; ++round)
    {
        auto plugin = install.instantiate();
        ASSERT_NE (plugin, nullptr);
        {
            HostWindow window (*plugin);
            pump (round % 2 == 0 ? 150 : 0);
        }
        pump (20);
    }
}

// The window opens at the size it gives itself; the generated one lets a VST3
// host resize it within its limits (LV2 hosts learn whether a window resizes
// from the bundle's data, which is the same for every instrument).
TEST_P (HostEditor, OpensAtItsOwnSizeAndTheGeneratedOneResizesWithinItsLimits)
{
    auto plugin = install.instantiate();
    ASSERT_NE (plugin, nullptr);
    HostWindow host (*plugin);
    pump (150);

    auto* editor = host.get();
    ASSERT_NE (editor, nullptr);
    const auto size = window() == Window::generated ? juce::Point<int> (820, 480) : juce::Point<int> (500, 320);
    EXPECT_EQ (editor->getWidth(), size.x);
    EXPECT_EQ (editor->getHeight(), size.y);

    if (window() != Window::generated || ! format().isVst3)
        return;

    host.resize (1000, 600);
    pump (100);
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 600);

    host.resize (5000, 100);
    pump (100);
    EXPECT_EQ (editor->getWidth(), 2400) << "held to the largest the window takes";
    EXPECT_EQ (editor->getHeight(), 440) << "held to the smallest";
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostEditor,
                          ::testing::Combine (::testing::ValuesIn (hostedFormats()),
                                              ::testing::Values (Window::generated, Window::makers)),
                          caseName);

// Where a display exists the failure is shown in a box that the plug-in does not
// wait on: the host carries on, and closing the instance leaves nothing behind
// that could call into it.
TEST (HostEditorMissingContainer, TheWarningNeverBlocksTheHost)
{
    for (const auto& format : hostedFormats())
    {
        SCOPED_TRACE (format.label);
        HostedInstall install (format, {});
        auto plugin = install.instantiate();
        ASSERT_NE (plugin, nullptr);
        pump (200);

        {
            HostWindow window (*plugin);
            pump (100);
        }

        plugin->prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        plugin->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);
        plugin->releaseResources();
        plugin.reset();
        pump (100);
    }
}
