#include <gtest/gtest.h>

#include "AudioThread.h"
#include "HostFixture.h"
#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>


// The editor as a host shows it: embedded in a window of the host's own, opened
// and closed many times over one instance while the audio thread plays, with
// program changes and state restores both while it is open and after it closed.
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

    private:
        juce::Component frame;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    class HostEditor : public ::testing::TestWithParam<HostedFormat>
    {
    protected:
        HostedInstall install { GetParam(), [this] (const juce::File& data) { HostFixture::install (GetParam(), data); } };
    };

    std::string formatName (const ::testing::TestParamInfo<HostedFormat>& info) { return info.param.label; }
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

INSTANTIATE_TEST_SUITE_P (Bundles, HostEditor, ::testing::ValuesIn (hostedFormats()), formatName);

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
