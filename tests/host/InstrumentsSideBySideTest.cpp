/*
 * Checks that two instruments installed into the same folders stay separate plug-ins and that each
 * plays its own container. The fixture writes one container per instrument, each with a sine of a
 * different frequency, and runs the install script on it. Each test then scans one format's
 * folder, matches the plug-ins to the instruments, and renders a note from each. The measured
 * pitch tells which container was loaded, so a mix-up shows as a wrong frequency.
 */
#include <gtest/gtest.h>

#include "ContainerWriter.h"
#include "HostedPlugin.h"
#include "TempFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>

// Two instruments built from the shared code under names of their own (as make
// instrument builds one), installed side by side into one VST3 and one LV2
// folder by the install script, as a user installs them. Hosts must see two
// plug-ins, and each must play its own container: one holds a low tone, the
// other a high one.
namespace
{
    // What identifies one instrument to the tests: VST3 plug-ins are matched by name, LV2 plug-ins
    // by URI, and toneHz is the pitch expected from its container.
    struct Instrument
    {
        juce::String name;
        juce::String lv2Uri;
        float toneHz;
    };

    // The tones lie 450 Hz apart, far more than the 2 Hz tolerance of the tests, so one can't pass
    // for the other.
    const Instrument instruments[] {
        { VH_INSTRUMENT_0_NAME, VH_INSTRUMENT_0_URI, 300.0f },
        { VH_INSTRUMENT_1_NAME, VH_INSTRUMENT_1_URI, 750.0f },
    };

    void writeContainer (const juce::File& file, float toneHz)
    {
        // The tone is longer than the 24000 frames that pitchPlayedBy renders, so the note does
        // not run out of sample while it is measured.
        std::vector<float> tone (44100);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * toneHz * (float) i / 44100.0f);

        ContainerWriter writer;
        writer.addSetupXml (R"(<?xml version="1.0"?>
<Instrument>
  <Sounds><Sound name="tone"><SoundElement sample="tone" velocityRangeFrom="0" velocityRangeTo="1"/></Sound></Sounds>
  <Patches>
    <Patch name="Tone"><Setup numVoices="2"/><Sounds><Sound name="tone" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds></Patch>
  </Patches>
</Instrument>)");
        writer.addSamples ({ ContainerWriter::makeSample ("tone", tone, 16) });
        ASSERT_TRUE (writer.writeTo (file));
    }

    // The pitch of the left channel from its rising zero crossings, past the
    // attack.
    double pitchOf (const std::vector<float>& leftThenRight, double sampleRate)
    {
        // Only the first half of the vector, the left channel, is read. Of 24000 frames the first
        // 6000 are skipped.
        const size_t frames = leftThenRight.size() / 2, start = frames / 4;
        size_t first = 0, last = 0, crossings = 0;
        for (size_t i = start + 1; i < frames; ++i)
        {
            // Counting zero on one side only makes a sample of exactly 0 complete one crossing,
            // never two.
            if (leftThenRight[i - 1] < 0.0f && leftThenRight[i] >= 0.0f)
            {
                if (crossings == 0)
                    first = i;
                last = i;
                ++crossings;
            }
        }
        // n crossings enclose n - 1 periods. At 48000 Hz a 300 Hz tone has a period of 160 frames,
        // so 113 crossings span 17920 frames and give 48000 * 112 / 17920 = 300. Silence has no
        // crossings and gives 0, which also avoids dividing by zero.
        return crossings < 2 ? 0.0 : sampleRate * (double) (crossings - 1) / (double) (last - first);
    }

    double pitchPlayedBy (juce::AudioPluginInstance& plugin)
    {
        constexpr double rate = 48000.0;
        const std::vector<TimedMidi> note { { 0, juce::MidiMessage::noteOn (1, 60, 0.9f) } };
        // Key 60 is the centerNote of the container's sound, so the tone is expected at its
        // written pitch, without transposition.
        return pitchOf (renderOffline (plugin, rate, { 512 }, note, 24000), rate);
    }

    class InstrumentsSideBySide : public ::testing::Test
    {
    protected:
        // Runs before each test with new folders, so the tests share no installed files. A fatal
        // failure here keeps the test body from running.
        void SetUp() override
        {
            for (const auto& instrument : instruments)
            {
                const auto container = data.getChildFile (instrument.name + ".bin");
                writeContainer (container, instrument.toneHz);

                juce::ChildProcess install;
                // The target folders reach the script as environment variables set by env, for
                // this child process alone. Passing the arguments as an array keeps paths with
                // spaces whole.
                ASSERT_TRUE (install.start (juce::StringArray { "env",
                                                                "VST3_DIR=" + vst3Folder().getFullPathName(),
                                                                "LV2_DIR=" + lv2Folder().getFullPathName(),
                                                                "bash", VH_INSTALL_SCRIPT, VH_BUILD_DIR,
                                                                container.getFullPathName(), instrument.name }));
                // Reading blocks until the script closes its output, so the exit code is asked for
                // after its work, and the text is at hand for the failure message.
                const auto output = install.readAllProcessOutput();
                ASSERT_EQ (install.getExitCode(), 0u) << output;
            }
        }

        juce::File vst3Folder() const { return installed.getChildFile ("vst3"); }
        juce::File lv2Folder() const { return installed.getChildFile ("lv2"); }

        TempFolder data, installed;
    };
}

TEST_F (InstrumentsSideBySide, TheVst3ScannerFindsTwoPluginsEachPlayingItsOwnContainer)
{
    juce::VST3PluginFormat format;
    juce::KnownPluginList found;
    // Searches subfolders too; the empty File means no record is kept of plug-ins that crash the
    // scan.
    juce::PluginDirectoryScanner scanner (found, format, juce::FileSearchPath (vst3Folder().getFullPathName()),
                                          true, juce::File());
    juce::String scanned;
    while (scanner.scanNextFile (true, scanned))
    {
    }
    EXPECT_TRUE (scanner.getFailedFiles().isEmpty()) << scanner.getFailedFiles().joinIntoString (", ");

    const auto types = found.getTypes();
    // An exact count also catches a duplicate or stray plug-in, which the lookup by name below
    // would miss.
    ASSERT_EQ (types.size(), 2);
    EXPECT_NE (types[0].uniqueId, types[1].uniqueId);

    for (const auto& instrument : instruments)
    {
        SCOPED_TRACE (instrument.name.toStdString());
        // Matched by name because the scan order need not follow the order of instruments.
        const auto type = std::find_if (types.begin(), types.end(), [&] (auto& t) { return t.name == instrument.name; });
        ASSERT_NE (type, types.end());
        EXPECT_TRUE (type->isInstrument);

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*type, 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_EQ (plugin->getName(), instrument.name);
        EXPECT_NEAR (pitchPlayedBy (*plugin), instrument.toneHz, 2.0);
    }
}

TEST_F (InstrumentsSideBySide, Lv2HostsListTwoPluginsEachPlayingItsOwnContainer)
{
    // lilv's own listing, as LV2 hosts on Linux see the folder.
    ASSERT_EQ (setenv ("LV2_PATH", lv2Folder().getFullPathName().toRawUTF8(), 1), 0);
    // The child inherits LV2_PATH, which limits its listing to the test's folder and keeps out
    // plug-ins installed on the machine.
    juce::ChildProcess lv2ls;
    ASSERT_TRUE (lv2ls.start ("lv2ls"));
    // Trimming drops the final line break, so it can't add an empty entry to the count.
    const auto listed = juce::StringArray::fromLines (lv2ls.readAllProcessOutput().trim());
    unsetenv ("LV2_PATH");
    EXPECT_EQ (listed.size(), 2) << listed.joinIntoString ("\n");

    juce::LV2PluginFormat format;
    // This has to come first: findAllTypesForFile below is given a URI and finds only what the
    // search has loaded.
    format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder().getFullPathName()), true, false);

    for (const auto& instrument : instruments)
    {
        SCOPED_TRACE (instrument.name.toStdString());
        EXPECT_TRUE (listed.contains (instrument.lv2Uri));

        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, instrument.lv2Uri);
        ASSERT_EQ (descriptions.size(), 1);
        EXPECT_EQ (descriptions[0]->name, instrument.name);

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*descriptions[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_NEAR (pitchPlayedBy (*plugin), instrument.toneHz, 2.0);
    }
}
