#!/usr/bin/env python3
"""Writes the committed seed inputs of fuzz_SoundFontImport: small SoundFont 2
files that reach every part of the importer (global zones, velocity layers,
loops, offsets, a stereo pair, modulators, exclusive classes, 24 bits, the
filter, both envelopes with key-scaled times, both LFOs) and one cut short. Run from anywhere; rewrites fuzz/corpus/soundfontimport/seed-*."""
import math
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "soundfontimport")

# Generator numbers of SoundFont 2.
START_OFFSET, END_OFFSET, STARTLOOP_OFFSET, ENDLOOP_OFFSET = 0, 1, 2, 3
FILTER_FC, PAN, ATTACK, HOLD, DECAY, SUSTAIN, RELEASE = 8, 17, 34, 35, 36, 37, 38
INSTRUMENT, KEY_RANGE, VEL_RANGE, ATTENUATION = 41, 43, 44, 48
COARSE, FINE, SAMPLE_ID, SAMPLE_MODES, SCALE, EXCLUSIVE, ROOT = 51, 52, 53, 54, 56, 57, 58
MOD_LFO_TO_PITCH, VIB_LFO_TO_PITCH, MOD_ENV_TO_PITCH, FILTER_Q, MOD_LFO_TO_FC, MOD_ENV_TO_FC = 5, 6, 7, 9, 10, 11
MOD_LFO_TO_VOLUME, DELAY_MOD_LFO, FREQ_MOD_LFO, DELAY_VIB_LFO, FREQ_VIB_LFO = 13, 21, 22, 23, 24
DELAY_MOD_ENV, ATTACK_MOD_ENV, HOLD_MOD_ENV, DECAY_MOD_ENV, SUSTAIN_MOD_ENV, RELEASE_MOD_ENV = 25, 26, 27, 28, 29, 30
KEY_TO_MOD_ENV_HOLD, KEY_TO_MOD_ENV_DECAY, DELAY_VOL_ENV, KEY_TO_VOL_ENV_HOLD, KEY_TO_VOL_ENV_DECAY = 31, 32, 33, 39, 40


def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def zstr(text):
    data = text.encode() + b"\0"
    return data + (b"\0" if len(data) % 2 else b"")


def fixed(text, size):
    return text.encode()[:size].ljust(size, b"\0")


def rng(low, high):
    return low | (high << 8)


def gen(number, amount):
    return struct.pack("<HH", number, amount & 0xffff)


def zones(zone_list, terminal, bags, mods, gens):
    """Each zone: (generators, target or None, number of modulators)."""
    for generators, target, modulators in zone_list:
        bags.append(struct.pack("<HH", len(gens), len(mods)))
        gens.extend(gen(n, a) for n, a in generators)
        if target is not None:
            gens.append(gen(terminal, target))
        mods.extend(struct.pack("<HHhHH", 0x0502, FILTER_FC, -2400, 0, 0) for _ in range(modulators))


def font(samples, instruments, presets, bits=16, name="Seed"):
    """samples: (name, frames, rate, pitch, loop start, loop end, type, link)."""
    smpl, sm24, headers = b"", b"", b""
    position = 0
    for sample_name, frames, rate, pitch, loop_start, loop_end, kind, link in samples:
        for f in frames:
            smpl += struct.pack("<h", f >> 8 if bits == 24 else f)
            sm24 += bytes([f & 0xff]) if bits == 24 else b""
        smpl += b"\0" * 92
        sm24 += b"\0" * 46 if bits == 24 else b""
        headers += fixed(sample_name, 20) + struct.pack("<IIIIIBbHH", position, position + len(frames), position + loop_start,
                                                        position + loop_end, rate, pitch, 0, link, kind)
        position += len(frames) + 46
    headers += fixed("EOS", 20) + b"\0" * 26

    phdr, pbag, pmod, pgen = b"", [], [], []
    for preset_name, program, bank, preset_zones in presets:
        phdr += fixed(preset_name, 20) + struct.pack("<HHH", program, bank, len(pbag)) + b"\0" * 12
        zones(preset_zones, INSTRUMENT, pbag, pmod, pgen)
    phdr += fixed("EOP", 20) + struct.pack("<HHH", 0, 0, len(pbag)) + b"\0" * 12
    pbag.append(struct.pack("<HH", len(pgen), len(pmod)))

    inst, ibag, imod, igen = b"", [], [], []
    for instrument_name, instrument_zones in instruments:
        inst += fixed(instrument_name, 20) + struct.pack("<H", len(ibag))
        zones(instrument_zones, SAMPLE_ID, ibag, imod, igen)
    inst += fixed("EOI", 20) + struct.pack("<H", len(ibag))
    ibag.append(struct.pack("<HH", len(igen), len(imod)))

    info = chunk(b"ifil", struct.pack("<HH", 2, 4 if bits == 24 else 1)) + chunk(b"INAM", zstr(name)) \
        + chunk(b"ICMT", zstr("A seed of the fuzz run.\nSecond line."))
    sdta = chunk(b"smpl", smpl) + (chunk(b"sm24", sm24) if bits == 24 else b"")
    pdta = chunk(b"phdr", phdr) + chunk(b"pbag", b"".join(pbag)) + chunk(b"pmod", b"".join(pmod) + b"\0" * 10) \
        + chunk(b"pgen", b"".join(pgen) + b"\0" * 4) + chunk(b"inst", inst) + chunk(b"ibag", b"".join(ibag)) \
        + chunk(b"imod", b"".join(imod) + b"\0" * 10) + chunk(b"igen", b"".join(igen) + b"\0" * 4) + chunk(b"shdr", headers)
    body = b"sfbk" + chunk(b"LIST", b"INFO" + info) + chunk(b"LIST", b"sdta" + sdta) + chunk(b"LIST", b"pdta" + pdta)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(file_name, data):
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, file_name), "wb") as f:
        f.write(data)


tone = [int(12000 * math.sin(0.2 * i)) for i in range(120)]
noise = [(i * 7919) % 20000 - 10000 for i in range(80)]

layered = font(
    [("tone", tone, 44100, 60, 20, 100, 1, 0), ("soft", noise, 22050, 48, 0, 0, 1, 0),
     ("pad L", tone[:64], 44100, 60, 8, 60, 4, 3), ("pad R", noise[:64], 44100, 60, 8, 60, 2, 2)],
    [("Keys", [([(ATTACK, -1200), (RELEASE, 0), (SUSTAIN, 60)], None, 1),
               ([(KEY_RANGE, rng(0, 59)), (VEL_RANGE, rng(0, 80)), (SAMPLE_MODES, 1), (START_OFFSET, 4)], 1, 0),
               ([(KEY_RANGE, rng(0, 59)), (VEL_RANGE, rng(81, 127)), (ATTENUATION, 40), (ROOT, 50)], 0, 2),
               ([(KEY_RANGE, rng(60, 127)), (COARSE, 1), (FINE, -30), (SAMPLE_MODES, 3), (ENDLOOP_OFFSET, -2)], 0, 0)]),
     ("Pad", [([(PAN, -500)], 2, 0), ([(PAN, 500), (SCALE, 50)], 3, 0)])],
    [("Keys", 0, 0, [([(FINE, 5)], None, 0), ([(KEY_RANGE, rng(20, 100)), (ATTENUATION, 10)], 0, 0)]),
     ("Pad", 1, 0, [([], 1, 1)]),
     ("Both", 2, 0, [([], 0, 0), ([(PAN, 100)], 1, 0)])])
write("seed-layers-loops-stereo", layered)

kit = font(
    [("hat", [v // 2 for v in noise], 32000, 255, 0, 0, 1, 0), ("kick", tone[:90], 32000, 36, 0, 0, 1, 0)],
    [("Kit", [([(KEY_RANGE, rng(42, 42)), (EXCLUSIVE, 1)], 0, 0), ([(KEY_RANGE, rng(43, 43))], 1, 0),
              ([(KEY_RANGE, rng(44, 44)), (EXCLUSIVE, 1), (DECAY, 1200), (SUSTAIN, 1000)], 0, 0),
              ([(KEY_RANGE, rng(36, 36)), (SCALE, 0), (HOLD, -2400)], 1, 0)])],
    [("Standard", 0, 128, [([], 0, 0)])], bits=24, name="Seed kit")
write("seed-kit-24-bits", kit)

# Every generator that shapes a note: the filter and its envelope, both LFOs,
# key-scaled envelope times (over runs of keys), values past the engine's
# ranges, and preset zones that add to them.
shaped = font(
    [("tone", tone, 44100, 60, 20, 100, 1, 0), ("soft", noise, 22050, 48, 0, 0, 1, 0)],
    [("Synth", [([(FILTER_FC, 9000), (FILTER_Q, 120), (ATTACK_MOD_ENV, -1200), (DECAY_MOD_ENV, 0), (SUSTAIN_MOD_ENV, 300),
                  (RELEASE_MOD_ENV, 1200), (MOD_ENV_TO_FC, -2400), (SAMPLE_MODES, 1)], None, 0),
                ([(KEY_RANGE, rng(0, 63)), (KEY_TO_VOL_ENV_DECAY, 40), (DECAY, 1200), (SUSTAIN, 1000),
                  (KEY_TO_MOD_ENV_HOLD, 25), (HOLD_MOD_ENV, -2400), (RELEASE, -12000)], 0, 0),
                ([(KEY_RANGE, rng(64, 127)), (FREQ_VIB_LFO, 600), (DELAY_VIB_LFO, -2400), (VIB_LFO_TO_PITCH, -40),
                  (FREQ_MOD_LFO, -1200), (DELAY_MOD_LFO, 0), (MOD_LFO_TO_PITCH, 15000), (MOD_LFO_TO_FC, -600),
                  (MOD_LFO_TO_VOLUME, 300), (MOD_ENV_TO_PITCH, 100), (DELAY_MOD_ENV, -6000), (DELAY_VOL_ENV, -6000)], 1, 1),
                ([(VEL_RANGE, rng(0, 40)), (FILTER_FC, 13500), (MOD_LFO_TO_FC, 1200), (KEY_TO_VOL_ENV_HOLD, 300),
                  (HOLD, 0), (FILTER_Q, 960), (EXCLUSIVE, 3)], 1, 0)])],
    [("Synth", 0, 0, [([(DECAY, 600), (FREQ_VIB_LFO, 4500)], None, 0), ([(KEY_TO_VOL_ENV_DECAY, -20), (FILTER_FC, -2000)], 0, 0)]),
     ("Plain", 1, 0, [([(ATTENUATION, 1440), (PAN, 250)], 0, 0)])],
    name="Seed shaped")
write("seed-filter-envelopes-lfos", shaped)

# The first font cut in its hydra: the RIFF size still claims the whole.
write("seed-truncated", layered[: len(layered) - 100])
