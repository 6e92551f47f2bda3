#include "FuzzInstrument.h"

#include "CollectingReporter.h"
#include "ContainerWriter.h"
#include "FuzzSupport.h"
#include "TempFolder.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
const char* const document = R"(<Instrument>
  <Sounds>
    <Sound name="Pad" xFade="true" velLayers="2"><SoundElement sample="long"/><SoundElement sample="long2"/></Sound>
    <Sound name="Hit"><SoundElement sample="short" velocityRangeFrom="0" velocityRangeTo="1" roundRobinType="RANDOM"/>
      <Filter type="bandpass" cutoff="2000" resonance="40" velocityTrack="-9600"/></Sound>
  </Sounds>
  <Patches>
    <Patch name="Streamed">
      <Setup numVoices="16" veloSens="1"/>
      <AHDSREnvelope attackTime="0.001" holdTime="0.001" decayTime="0.01" sustainDb="-6" releaseTime="0.01"/>
      <Dfd dfd="true" numRingBuffers="12" preloadFrames="1024" loadFrames="1024" loadAtFramesLeft="512"/>
      <Pitchwheel mode="SEMITONES_RETRIGGER" rangeSt="12" releaseTime="0.001" offsetTime="0.001" attackTime="0.001"/>
      <Pressure mode="VELOCITYPRESSUREABS" controller="1"/>
      <Legato mode="SIMPLE" releaseTime="0.001" offsetTime="0.001" attackTime="0.001"/>
      <Filter poles="4" cutoff="400" resonance="24" keyTrack="100" velocityTrack="4800" attack="0.002" decay="0.01" sustain="30"
              release="0.005" decayCurve="exponential" depth="9600"/>
      <Vibrato rate="50" depth="100" fade="0.002"/>
      <Lfo rate="7" toPitch="-50" toCutoff="9600" toLevel="-24"/>
      <Controllers modWheelToVibrato="1200" cutoffCC="74" cutoffCCDepth="-9600"/>
      <KeyGroups><KeyGroup name="choke" mono="true" rangeFromKey="40" rangeToKey="47" bevel="0.5"/></KeyGroups>
      <Keyswitches rangeFromKey="24" rangeToKey="27">
        <Keyswitch name="alt" key="0" type="SOUNDSET" parameter="1"/>
        <Keyswitch name="legato" key="1" type="SIMPLELEGATO" permanent="true"/>
      </Keyswitches>
      <Sounds><Sound name="Pad" noteRangeFrom="28" noteRangeTo="127" centerNote="60"/>
        <Sound name="Hit" noteRangeFrom="28" noteRangeTo="127" centerNote="60" soundSet="1" oneShot="true"/></Sounds>
    </Patch>
    <Patch name="Poly">
      <Setup numVoices="8"/>
      <Pitchwheel mode="CONTINUOUS" rangeSt="2"/>
      <Pressure mode="PRESSUREABS" controller="11"/>
      <Controllers volume="false" pan="false" cutoffCC="1" cutoffCCDepth="2400"/>
      <Sounds><Sound name="Pad" noteRangeFrom="0" noteRangeTo="127" centerNote="60">
        <Filter type="highpass" cutoff="20000" keyTrack="-1200" keyCenter="C-1"/><Lfo rate="0.1" toCutoff="-9600"/></Sound></Sounds>
    </Patch>
    <Patch name="Mono">
      <Setup numVoices="4" monophonic="true"/>
      <Pitchwheel mode="SEMITONES" rangeSt="7"/>
      <Sounds><Sound name="Hit" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/></Sounds>
    </Patch>
  </Patches>
</Instrument>)";

// The step is in radians per frame: 0.03 gives a period of about 209 frames. Peaks stay within
// 0.5.
std::vector<float> tone (int frames, float step)
{
    std::vector<float> values ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        values[(size_t) i] = 0.5f * std::sin (step * (float) i);
    return values;
}

// Read once, right after the processor is constructed, to decide whether the fixture loaded.
std::vector<ReportedError> reports;
} // namespace

CorvaneAudioProcessor& FuzzInstrument::processor()
{
    static const auto instance = []
    {
        FuzzSupport::initialiseFramework();

        // Static, so the folder object outlives this lambda while the processor goes on using the
        // container in it.
        static TempFolder folder;
        ContainerWriter writer;
        writer.addSetupXml (document);
        writer.addSamples ({ ContainerWriter::makeSample ("long", tone (12000, 0.03f), 24),
                             ContainerWriter::makeSample ("long2", tone (9000, 0.05f), 16),
                             ContainerWriter::makeSample ("short", tone (600, 0.2f), 16) });
        writer.writeTo (folder.getChildFile ("Vormak_Halvic.bin"));

        auto p = std::make_unique<CorvaneAudioProcessor> (folder.getFolder(), std::make_unique<CollectingReporter> (reports));

        // The instrument itself must load; a fuzz run on a broken fixture
        // would test nothing.
        if (! reports.empty() || p->getCurrentPatch() == nullptr)
            std::abort();

        p->prepareToPlay (48000.0, 512);
        // Nothing deletes the released processor, so its destructor does not run at exit while
        // statics such as the framework are torn down.
        return p.release();
    }();

    return *instance;
}
