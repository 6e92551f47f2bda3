#!/usr/bin/env python3
"""Writes the committed seed inputs of the fuzz targets: a small valid container,
setup documents, saved states and MIDI streams. Run from anywhere; rewrites
fuzz/corpus/*/seed-*."""
import math
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def name(text):
    data = text.encode()
    return struct.pack("<i", len(data)) + data


def entry(key, payload):
    return name(key) + struct.pack("<i", len(payload)) + payload


def encode(values, bits):
    out = bytearray()
    for v in values:
        if bits == 32:
            out += struct.pack(">f", v)
        else:
            full = 1 << (bits - 1)
            word = max(-full, min(full - 1, round(v * full))) & ((1 << bits) - 1)
            out += word.to_bytes(bits // 8, "big")
    return bytes(out)


def container(setup, samples):
    head = entry("setup.xml", setup.encode())
    table_size = 4 + 7 + 4 + sum(4 + len(n.encode()) + 16 for n, _, _, _ in samples)
    offset = len(head) + table_size
    table = name("samples") + struct.pack("<i", len(samples))
    data = b""
    for sample_name, rate, bits, values in samples:
        payload = encode(values, bits)
        table += name(sample_name) + struct.pack("<iiii", rate, len(values), bits, offset + len(data))
        data += payload
    return head + table + data


def stereo_container(setup, samples):
    """A container whose table carries channel counts ("samples.v2"): records of
    (name, rate, bits, channels, values), a stereo sample's values interleaved."""
    head = entry("setup.xml", setup.encode())
    records = sum(4 + len(n.encode()) + 20 for n, _, _, _, _ in samples)
    table_size = 4 + 10 + 4 + 4 + records + 4
    offset = len(head) + table_size
    table = struct.pack("<i", len(samples))
    data = b""
    for sample_name, rate, bits, channels, values in samples:
        table += name(sample_name) + struct.pack("<iiiii", rate, len(values) // channels, bits, offset + len(data), channels)
        data += encode(values, bits)
    return head + name("samples.v2") + struct.pack("<i", len(table)) + table + struct.pack("<i", 0) + data


def write(folder, file_name, data):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, file_name), "wb") as f:
        f.write(data)


setup = """<Instrument><Sounds><Sound name="S"><SoundElement sample="a" velocityRangeFrom="0" velocityRangeTo="1"/></Sound>
<Sound name="X" xFade="true" velLayers="2"><SoundElement sample="b"/><SoundElement sample="c"/></Sound></Sounds>
<Patches><Patch name="P"><Setup numVoices="8" gainDb="-3" pan="0.2"/><Dfd dfd="true" numRingBuffers="4" preloadFrames="1024" loadFrames="1024" loadAtFramesLeft="512"/>
<KeyGroups><KeyGroup name="g" mono="true" rangeFromKey="40" rangeToKey="45"/></KeyGroups>
<Keyswitches rangeFromKey="24" rangeToKey="26"><Keyswitch name="k" key="0" type="SOUNDSET" parameter="1"/></Keyswitches>
<Sounds><Sound name="S" noteRangeFrom="0" noteRangeTo="127" centerNote="60"/><Sound name="X" noteRangeFrom="30" noteRangeTo="90" centerNote="60" soundSet="1"/></Sounds></Patch></Patches>
<UI w="400" h="300"><Element name="SlGain" x="10" y="10" w="40" h="40" param="gain" lookAndFeel="knob"/></UI></Instrument>"""

tone = [0.5 * math.sin(0.05 * i) for i in range(64)]
write("container", "seed-small", container(setup, [("a", 44100, 16, tone), ("b", 48000, 24, tone[:32]),
                                                    ("c", 22050, 8, tone[:16]), ("d", 44100, 32, tone[:8])]))
write("container", "seed-empty-table", container("<Instrument/>", []))
wide = [v for i in range(64) for v in (tone[i], -tone[i] * 0.5)]
write("container", "seed-stereo", stereo_container(setup, [("a", 44100, 16, 2, wide), ("b", 48000, 24, 1, tone[:32]),
                                                            ("c", 22050, 8, 2, wide[:32]), ("d", 44100, 32, 2, wide[:16])]))
write("setup", "seed-full", setup.encode())
# Filters, LFOs and controllers in every place they may stand, so that the
# nearest-wins merge and every attribute are reached; a few values lie beyond
# their ranges or are of no kind the reader plays.
modulation = """<Instrument><Sounds><Sound name="S" velLayers="2"><Filter type="bandpass" poles="4" cutoff="900" resonance="12"
keyTrack="50" keyCenter="C4" velocityTrack="2400" attack="0.1" hold="0.1" decay="0.5" sustain="40" release="0.3"
attackCurve="exponential" decayCurve="linear" releaseCurve="exponential" depth="-1200"/><SoundElement sample="a"/>
<Vibrato rate="5.5" depth="20" delay="0.2" fade="0.5"/><SoundElement sample="b"/><Lfo rate="0.5" toPitch="5" toCutoff="600" toLevel="-2"/></Sound>
<Sound name="T" velLayers="1"><SoundElement sample="b"/></Sound></Sounds>
<Patches><Patch name="P"><Setup numVoices="8"/><Pressure mode="PRESSUREABS" controller="2"/>
<Filter type="highpass" poles="3" cutoff="5" resonance="50" keyCenter="Eb2"/><Vibrato rate="0"/><Lfo rate="60" delay="1" fade="2" toLevel="30"/>
<Controllers modWheelToVibrato="80" volume="false" expression="true" pan="no" cutoffCC="2" cutoffCCDepth="-2400"/>
<Sounds><Sound name="S" noteRangeFrom="0" noteRangeTo="63" centerNote="60"><Filter type="notch" cutoff="1e400"/><Lfo/></Sound>
<Sound name="T" noteRangeFrom="64" noteRangeTo="127" centerNote="60"><Vibrato depth="5000"/></Sound><Sound name="T" noteRangeFrom="64" noteRangeTo="127" layer="1"/></Sounds></Patch>
<Patch name="Q"><Setup/><Controllers cutoffCC="74" cutoffCCDepth="1200"/><Sounds><Sound name="S" noteRangeFrom="0" noteRangeTo="127"/></Sounds></Patch></Patches></Instrument>"""
write("setup", "seed-modulation", modulation.encode())
write("setup", "seed-minimal", b"<Instrument><Sounds/><Patches><Patch name=\"a\"/></Patches></Instrument>")
# Saved with a byte-order mark and a bare document type, and one declaring an entity.
write("setup", "seed-bom-doctype", b"\xef\xbb\xbf<!DOCTYPE Instrument>\n<Instrument><Patches><Patch name=\"a\"/></Patches></Instrument>")
write("setup", "seed-entity", b"<!DOCTYPE Instrument [<!ENTITY p \"<Patch/>\">]><Instrument><Patches>&p;</Patches></Instrument>")

state = '<?xml version="1.0" encoding="UTF-8"?>\n<MYPLUGINSETTINGS patch="Poly" gain="0.5" pan="0.1" tuneSt="0.5" dfd="1"/>'
# The framework's wrapped binary form: a magic number and the text's size, little-endian.
write("state", "seed-poly", struct.pack("<II", 0x21324356, len(state) + 1) + state.encode() + b"\0")
write("state", "seed-garbage", b"\x56\x43\x32\x21\xff\xff\xff\x7f<MYPLUGINSETTINGS")

midi = bytes([0, 0, 40, 4, 0, 0, 60, 100, 3, 0, 0, 42, 90, 9, 0, 24, 127, 1, 2, 0, 100, 50, 20, 3, 0, 1, 64, 30,
              60, 3, 1, 0, 60, 0, 5, 5, 1, 1, 1, 1])
write("midi", "seed-phrase", midi)
write("midi", "seed-program-changes", bytes([1, 1, 10, 3, 5, 0, 1, 2, 0, 0, 0, 30, 5, 0, 2, 2, 0]))
