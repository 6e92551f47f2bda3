#!/usr/bin/env python3
"""How closely the imported FluidR3 GM plays as FluidSynth plays the same font.

Imports /usr/share/sounds/sf2/FluidR3_GM.sf2 with vh-import, then plays the
same notes through FluidSynth (the reference player: reverb and chorus off,
its default 4th-order interpolation, its default master gain) and through
vh-render on the imported patches, both at 44.1 kHz into float WAV files, and
compares the two renders note by note:

  envelope correlation  the Pearson correlation of the two level envelopes,
                        RMS of both channels in 10 ms frames, in dB, both
                        floored 60 dB under the reference's loudest frame of
                        the note; goal: median >= 0.95
  level                 the RMS level of the held part (key-down to key-up),
                        in dB, ours less the reference's after calibration;
                        goal: mean absolute difference <= 1.5 dB (a note is
                        counted at most 40 dB off, so that one silent note
                        does not hide every other figure)
  release               the time from key-up until the level (10 ms windows
                        moved in 1 ms steps) is 20 dB under its level just
                        before key-up; goal: within 30 % of the reference's
                        (plus 5 ms, the window's resolution) for >= 90 % of
                        the notes still sounding at key-up
  log-spectral distance the RMS difference, in dB, of the two long-term
                        spectra (Welch: 8192-point Hann windows, half
                        overlapping, both channels' power) summed into
                        third-octave bands from 31.5 Hz to 16 kHz, each
                        spectrum scaled to the same total power (the level
                        is measured above) and every band floored 60 dB under
                        the reference's loudest band; goal: median <= 3 dB
  hi-hat choke          the General MIDI kit (bank 128, channel 10): open hat
                        (46), then closed hat (42) 0.5 s later; the open hat's
                        remainder is the render of both less the render of the
                        closed hat alone (both players are deterministic), its
                        level 100 ms and 300 ms after the closed hat, below
                        the open hat's level just before it, must be at least
                        as far down as FluidSynth's

FluidSynth's master gain (synth.gain, 0.2 by default) and the two players'
pan laws make their output levels differ by a constant; it is measured once
on a neutral font this script writes (one looped sine, no attenuation, no
filter, no envelope, played at velocity 127) and taken off every level.

The notes: every melodic program of bank 0 at three keys of its range (low,
middle, high, within 21..108) and three velocities (32, 80, 127), held 1 s and
released, 3 s apart; the standard kit's common pieces at the same velocities.
Prints each metric with its goal, the worst notes per metric and a summary.
Exit status 0 unless something fails to run; --strict makes a missed goal
status 1.

Usage: fidelity.py [--build build] [--jobs 2] [--work DIR] [--programs 0-127]
                   [--no-drums] [--worst 10] [--strict]
"""

import argparse
import concurrent.futures
import math
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

import numpy as np

FONT = '/usr/share/sounds/sf2/FluidR3_GM.sf2'
RATE = 44100
HOLD = 1.0                  # seconds from key-down to key-up
SLOT = 4.0                  # seconds from one note's key-down to the next's
VELOCITIES = (32, 80, 127)  # soft, medium, loud
KEY_SPAN = (21, 108)        # the keys chosen from lie on a piano's keyboard
DRUM_KEYS = (35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 59)
DRUM_CHANNEL = 9
DRUM_BANK = 128
FRAME = 0.010               # level envelope frames
ENVELOPE_RANGE_DB = 60.0
RELEASE_DROP_DB = 20.0
RELEASE_TOLERANCE = 0.30
RELEASE_RESOLUTION = 0.005
SOUNDING_DB = -80.0         # a reference note quieter than this is not counted
LEVEL_CAP_DB = 40.0
FFT_SIZE = 8192
BAND_CENTRES = [1000.0 * 2.0 ** (k / 3.0) for k in range(-15, 13)]   # 31.5 Hz .. 16 kHz
SPECTRUM_RANGE_DB = 60.0
CHOKE_AT = 1.0              # the closed hat's key-down; the open hat's is 0.5 s before
CHOKE_AFTER = (0.100, 0.300)
CHOKE_WINDOW = 0.020
SILENCE_DB = -120.0         # below this a remainder counts as gone

GOALS = {
    'envelope': 'median >= 0.95',
    'level': 'mean |difference| <= 1.5 dB',
    'release': '>= 90 % of notes within 30 %',
    'spectrum': 'median <= 3 dB',
    'choke': 'at least as far down as FluidSynth 100 and 300 ms after the closed hat',
}


# ---------------------------------------------------------------- SoundFont 2

def riff_chunks(data, start, end):
    """(tag, payload start, payload end) of the chunks between start and end."""
    at = start
    while at + 8 <= end:
        tag = data[at:at + 4]
        size = struct.unpack_from('<I', data, at + 4)[0]
        yield tag, at + 8, min(at + 8 + size, end)
        at += 8 + size + (size & 1)


def preset_keys(path):
    """{(bank, program): (name, set of keys some zone of the preset plays)}."""
    with open(path, 'rb') as f:
        data = f.read()
    hydra = {}
    for tag, start, end in riff_chunks(data, 12, len(data)):
        if tag == b'LIST' and data[start:start + 4] == b'pdta':
            for sub, s, e in riff_chunks(data, start + 4, end):
                hydra[sub.decode('ascii')] = data[s:e]

    def records(name, size):
        chunk = hydra[name]
        return [chunk[i:i + size] for i in range(0, len(chunk) - size + 1, size)]

    def generators(bags, gens, first, last):
        """Each zone's {operator: amount} for bags first..last-1."""
        zones = []
        for b in range(first, last):
            g0 = struct.unpack_from('<H', bags[b])[0]
            g1 = struct.unpack_from('<H', bags[b + 1])[0]
            zones.append({struct.unpack_from('<H', gens[g])[0]: struct.unpack_from('<H', gens[g], 2)[0]
                          for g in range(g0, g1)})
        return zones

    def key_range(zone, default):
        if 43 in zone:
            lo, hi = zone[43] & 0xff, zone[43] >> 8
            return set(range(lo, hi + 1))
        return default

    phdr, pbag, pgen = records('phdr', 38), records('pbag', 4), records('pgen', 4)
    inst, ibag, igen = records('inst', 22), records('ibag', 4), records('igen', 4)
    everything = set(range(128))

    def instrument_keys(index):
        first = struct.unpack_from('<H', inst[index], 20)[0]
        last = struct.unpack_from('<H', inst[index + 1], 20)[0]
        zones = generators(ibag, igen, first, last)
        default = everything
        if zones and 53 not in zones[0]:
            default = key_range(zones[0], everything)
            zones = zones[1:]
        keys = set()
        for zone in zones:
            if 53 in zone:
                keys |= key_range(zone, default)
        return keys

    presets = {}
    for i in range(len(phdr) - 1):
        name = phdr[i][:20].split(b'\0')[0].decode('latin-1')
        program, bank, first = struct.unpack_from('<HHH', phdr[i], 20)
        last = struct.unpack_from('<H', phdr[i + 1], 24)[0]
        zones = generators(pbag, pgen, first, last)
        default = everything
        if zones and 41 not in zones[0]:
            default = key_range(zones[0], everything)
            zones = zones[1:]
        keys = set()
        for zone in zones:
            if 41 in zone:
                keys |= key_range(zone, default) & instrument_keys(zone[41])
        presets[(bank, program)] = (name, keys)
    return presets


def chunk(tag, payload):
    pad = b'\0' if len(payload) % 2 else b''
    return tag + struct.pack('<I', len(payload)) + payload + pad


def name20(text):
    return text.encode('ascii')[:19].ljust(20, b'\0')


NEUTRAL_KEY = 69


def write_neutral_font(path):
    """One preset playing one looped tone on every key: no attenuation, no
    filter, SoundFont 2's default envelope (instant, sustain at full level),
    so that the two players differ only in their master gain and pan law."""
    frames = RATE
    period = 100                         # 441 Hz: the loop holds whole periods
    tone = np.sin(2.0 * np.pi * np.arange(frames) / period)
    tone = 0.4 * tone + 0.1 * np.sin(4.0 * np.pi * np.arange(frames) / period + 0.3)
    smpl = np.round(tone * 32767.0).astype('<i2').tobytes() + b'\0' * (46 * 2)
    loop_start, loop_end = 10 * period, frames - 10 * period
    shdr = (name20('tone') + struct.pack('<IIIIIBbHH', 0, frames, loop_start, loop_end, RATE, NEUTRAL_KEY, 0, 0, 1)
            + name20('EOS') + b'\0' * 26)
    igen = struct.pack('<HH', 54, 1) + struct.pack('<HH', 53, 0) + b'\0' * 4
    pdta = (chunk(b'phdr', name20('Neutral') + struct.pack('<HHHIII', 0, 0, 0, 0, 0, 0)
                  + name20('EOP') + struct.pack('<HHHIII', 0, 0, 1, 0, 0, 0))
            + chunk(b'pbag', struct.pack('<HH', 0, 0) + struct.pack('<HH', 1, 0))
            + chunk(b'pmod', b'\0' * 10)
            + chunk(b'pgen', struct.pack('<HH', 41, 0) + b'\0' * 4)
            + chunk(b'inst', name20('Neutral') + struct.pack('<H', 0) + name20('EOI') + struct.pack('<H', 1))
            + chunk(b'ibag', struct.pack('<HH', 0, 0) + struct.pack('<HH', 2, 0))
            + chunk(b'imod', b'\0' * 10)
            + chunk(b'igen', igen)
            + chunk(b'shdr', shdr))
    info = chunk(b'ifil', struct.pack('<HH', 2, 1)) + chunk(b'isng', b'EMU8000\0') + chunk(b'INAM', b'Neutral\0')
    body = (b'sfbk' + chunk(b'LIST', b'INFO' + info) + chunk(b'LIST', b'sdta' + chunk(b'smpl', smpl))
            + chunk(b'LIST', b'pdta' + pdta))
    with open(path, 'wb') as f:
        f.write(chunk(b'RIFF', body))


# ---------------------------------------------------------------- MIDI and WAV

def variable_length(value):
    out = [value & 0x7f]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7f) | 0x80)
        value >>= 7
    return bytes(out)


TICKS_PER_SECOND = 960      # 480 a beat at 120 beats a minute


def write_midi(path, channel, notes, length, bank=None, program=None):
    """Format 0. notes: (on seconds, off seconds, key, velocity). A controller
    at `length` makes every file last as long, whatever its notes."""
    timed = []
    for on, off, key, velocity in notes:
        timed.append((on, 1, bytes([0x90 | channel, key, velocity])))
        timed.append((off, 0, bytes([0x80 | channel, key, 0])))
    timed.append((length, 2, bytes([0xb0 | channel, 91, 0])))
    timed.sort(key=lambda e: (e[0], e[1]))
    events = b'\0\xff\x51\x03' + (500000).to_bytes(3, 'big')
    if bank is not None:
        events += b'\0' + bytes([0xb0 | channel, 0, bank & 0x7f]) + b'\0' + bytes([0xb0 | channel, 32, 0])
    if program is not None:
        events += b'\0' + bytes([0xc0 | channel, program])
    now = 0
    for seconds, _, message in timed:
        tick = int(round(seconds * TICKS_PER_SECOND))
        events += variable_length(tick - now) + message
        now = tick
    events += b'\0\xff\x2f\0'
    with open(path, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(events)) + events)


def read_wav(path):
    """(frames, channels) float64 of a PCM or float WAV file."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError('%s: not a WAV file' % path)
    fmt = None
    samples = None
    for tag, start, end in riff_chunks(data, 12, len(data)):
        if tag == b'fmt ':
            fmt = struct.unpack_from('<HHIIHH', data, start)
            if fmt[0] == 0xfffe:
                fmt = (struct.unpack_from('<H', data, start + 24)[0],) + fmt[1:]
        elif tag == b'data':
            samples = data[start:end]
    if fmt is None or samples is None:
        raise ValueError('%s: no fmt or data chunk' % path)
    kind, channels, _, _, _, bits = fmt
    if kind == 3 and bits == 32:
        values = np.frombuffer(samples, '<f4').astype(np.float64)
    elif kind == 3 and bits == 64:
        values = np.frombuffer(samples, '<f8')
    elif kind == 1 and bits == 16:
        values = np.frombuffer(samples, '<i2') / 32768.0
    elif kind == 1 and bits == 24:
        raw = np.frombuffer(samples[:len(samples) // 3 * 3], np.uint8).reshape(-1, 3).astype(np.int32)
        values = ((raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)) << 8 >> 8) / 8388608.0
    elif kind == 1 and bits == 32:
        values = np.frombuffer(samples, '<i4') / 2147483648.0
    else:
        raise ValueError('%s: unsupported sample format %d/%d bits' % (path, kind, bits))
    frames = len(values) // channels
    return values[:frames * channels].reshape(frames, channels)


# ---------------------------------------------------------------- players

class Players:
    def __init__(self, build, work):
        self.render = os.path.join(build, 'bin', 'vh-render')
        self.importer = os.path.join(build, 'bin', 'vh-import')
        self.fluidsynth = shutil.which('fluidsynth')
        for tool in (self.render, self.importer):
            if not os.access(tool, os.X_OK):
                sys.exit('fidelity: %s is not built' % tool)
        if self.fluidsynth is None:
            sys.exit('fidelity: fluidsynth is not installed (bash scripts/install-deps fidelity)')
        self.work = work
        # FluidSynth's default interpolation (4th order), said once for the record.
        self.commands = os.path.join(work, 'fluidsynth-commands.txt')
        with open(self.commands, 'w') as f:
            f.write('interp 4\n')

    @staticmethod
    def run(command):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            raise RuntimeError('%s failed (status %d):\n%s'
                               % (' '.join(command), result.returncode, result.stdout.decode(errors='replace')))
        return result.stdout.decode(errors='replace')

    def import_font(self, font, folder):
        self.run([self.importer, font, '-o', folder])

    def fluid(self, font, midi, out):
        self.run([self.fluidsynth, '-n', '-i', '-q', '-R', '0', '-C', '0', '-r', str(RATE),
                  '-o', 'synth.polyphony=256', '-o', 'audio.file.format=float',
                  '-f', self.commands, '-F', out, font, midi])
        return read_wav(out)

    def ours(self, data, program, midi, out):
        self.run([self.render, '--data', data, '--midi', midi, '--out', out, '--program', str(program),
                  '--rate', str(RATE), '--bits', '32', '--tail', '0'])
        return read_wav(out)


def patch_indices(document):
    """{(bank, program): patch index} from the comments vh-import writes above
    each patch; None when it writes none."""
    pattern = re.compile(r'<!-- preset ".*" \(bank (\d+), program (\d+)\) -->')
    indices = {}
    pending = None
    index = 0
    with open(document, encoding='utf-8') as f:
        for line in f:
            m = pattern.search(line)
            if m:
                pending = (int(m.group(1)), int(m.group(2)))
            elif '<Patch ' in line:
                if pending is not None:
                    indices[pending] = index
                pending = None
                index += 1
    return indices or None


# ---------------------------------------------------------------- measures

def db(power):
    return 10.0 * math.log10(max(power, 1e-30))


def frame_levels(audio, frame=FRAME):
    """dB RMS of both channels in frames of `frame` seconds."""
    n = int(round(frame * RATE))
    count = len(audio) // n
    power = np.mean(np.square(audio[:count * n]).reshape(count, -1), axis=1)
    return 10.0 * np.log10(np.maximum(power, 1e-30))


def sliding_levels(audio, window=FRAME, step=0.001):
    """dB RMS of both channels in `window` seconds, every `step` seconds
    (the window's start)."""
    power = np.sum(np.square(audio), axis=1)
    total = np.concatenate(([0.0], np.cumsum(power)))
    n = int(round(window * RATE))
    hop = int(round(step * RATE))
    starts = np.arange(0, len(audio) - n + 1, hop)
    mean = (total[starts + n] - total[starts]) / (n * audio.shape[1])
    return 10.0 * np.log10(np.maximum(mean, 1e-30))


def level_db(audio):
    return db(float(np.mean(np.square(audio)))) if len(audio) else -300.0


def envelope_correlation(theirs, ours):
    a, b = frame_levels(theirs), frame_levels(ours)
    floor = a.max() - ENVELOPE_RANGE_DB
    a, b = np.maximum(a, floor), np.maximum(b, floor)
    if a.std() == 0.0 or b.std() == 0.0:
        return 0.0
    return float(np.corrcoef(a, b)[0, 1])


def release_time(audio):
    """Seconds from key-up (HOLD into the slot) until the level is
    RELEASE_DROP_DB under its level just before; None when not sounding at
    key-up; the slot's remainder when it never falls so far."""
    up = int(round(HOLD * RATE))
    before = level_db(audio[up - int(FRAME * RATE):up])
    if before < SOUNDING_DB:
        return None, before
    levels = sliding_levels(audio[up:])
    below = np.nonzero(levels <= before - RELEASE_DROP_DB)[0]
    if len(below) == 0:
        return SLOT - HOLD, before
    # The window's centre is when the level was reached.
    return below[0] * 0.001 + FRAME / 2.0, before


def band_spectrum(audio):
    """Power per third-octave band of the Welch spectrum, both channels."""
    window = np.hanning(FFT_SIZE)
    hop = FFT_SIZE // 2
    if len(audio) < FFT_SIZE:
        audio = np.concatenate((audio, np.zeros((FFT_SIZE - len(audio), audio.shape[1]))))
    power = np.zeros(FFT_SIZE // 2 + 1)
    for start in range(0, len(audio) - FFT_SIZE + 1, hop):
        segment = audio[start:start + FFT_SIZE] * window[:, None]
        power += np.sum(np.square(np.abs(np.fft.rfft(segment, axis=0))), axis=1)
    frequencies = np.fft.rfftfreq(FFT_SIZE, 1.0 / RATE)
    bands = []
    for centre in BAND_CENTRES:
        inside = (frequencies >= centre * 2 ** (-1 / 6)) & (frequencies < centre * 2 ** (1 / 6))
        bands.append(power[inside].sum())
    return np.array(bands)


def spectral_distance(theirs, ours):
    a, b = band_spectrum(theirs), band_spectrum(ours)
    if b.sum() <= 0.0:
        return SPECTRUM_RANGE_DB
    a_db = 10.0 * np.log10(np.maximum(a / a.sum(), 1e-30))
    b_db = 10.0 * np.log10(np.maximum(b / b.sum(), 1e-30))
    floor = a_db.max() - SPECTRUM_RANGE_DB
    a_db, b_db = np.maximum(a_db, floor), np.maximum(b_db, floor)
    return float(np.sqrt(np.mean(np.square(a_db - b_db))))


def compare_note(theirs, ours, calibration_db):
    """The figures of one note's slot, or None when the reference is silent."""
    held = int(round(HOLD * RATE))
    reference_level = level_db(theirs[:held])
    if reference_level < SOUNDING_DB:
        return None
    our_level = level_db(ours[:held]) + calibration_db
    theirs_release, _ = release_time(theirs)
    ours_release, _ = release_time(ours)
    return {
        'envelope': envelope_correlation(theirs, ours),
        'level': our_level - reference_level,
        'reference level': reference_level,
        'release': (theirs_release, ours_release),
        'spectrum': spectral_distance(theirs, ours),
    }


def calibrate(players, work):
    """dB to add to our levels so that the neutral tone measures alike in both."""
    os.makedirs(work, exist_ok=True)
    font = os.path.join(work, 'neutral.sf2')
    write_neutral_font(font)
    data = os.path.join(work, 'neutral')
    players.import_font(font, data)
    midi = os.path.join(work, 'neutral.mid')
    write_midi(midi, 0, [(0.0, HOLD, NEUTRAL_KEY, 127)], SLOT)
    theirs = players.fluid(font, midi, os.path.join(work, 'neutral-fluid.wav'))
    ours = players.ours(data, 0, midi, os.path.join(work, 'neutral-ours.wav'))
    span = slice(int(0.2 * RATE), int(0.9 * RATE))
    return level_db(theirs[span]) - level_db(ours[span])


# ---------------------------------------------------------------- the notes

def chosen_keys(keys):
    on_keyboard = sorted(k for k in keys if KEY_SPAN[0] <= k <= KEY_SPAN[1]) or sorted(keys)
    if not on_keyboard:
        return []
    picks = [on_keyboard[int(round(f * (len(on_keyboard) - 1)))] for f in (0.15, 0.5, 0.85)]
    return sorted(set(picks))


def schedule(keys):
    """(key, velocity, slot start) of every note, one per slot."""
    notes = []
    for key in keys:
        for velocity in VELOCITIES:
            notes.append((key, velocity, len(notes) * SLOT))
    return notes


def play_program(players, data, work, name, bank, program, patch, channel, keys, calibration_db):
    notes = schedule(keys)
    length = len(notes) * SLOT
    events = [(start, start + HOLD, key, velocity) for key, velocity, start in notes]
    tag = 'b%d-p%d' % (bank, program)
    theirs_midi = os.path.join(work, tag + '-fluid.mid')
    ours_midi = os.path.join(work, tag + '-ours.mid')
    # The drum channel takes its kit from the program change alone; our
    # render picks the patch by its index, and a program change in its MIDI
    # would pick another.
    write_midi(theirs_midi, channel, events, length, None if bank == DRUM_BANK else bank, program)
    write_midi(ours_midi, channel, events, length)
    theirs = players.fluid(FONT, theirs_midi, os.path.join(work, tag + '-fluid.wav'))
    ours = players.ours(data, patch, ours_midi, os.path.join(work, tag + '-ours.wav'))
    results = []
    span = int(round(SLOT * RATE))
    for key, velocity, start in notes:
        at = int(round(start * RATE))
        a = theirs[at:at + span]
        b = ours[at:at + span]
        if len(b) < len(a):
            b = np.concatenate((b, np.zeros((len(a) - len(b), b.shape[1]))))
        figures = compare_note(a, b[:len(a)], calibration_db)
        results.append({'program': name, 'bank': bank, 'number': program, 'key': key, 'velocity': velocity,
                        'figures': figures})
    for path in (theirs_midi, ours_midi, os.path.join(work, tag + '-fluid.wav'), os.path.join(work, tag + '-ours.wav')):
        os.remove(path)
    return results


def choke(players, data, work, patch):
    """dB the open hat's remainder lies under its level before the closed hat,
    100 and 300 ms after it: {player: [drop, drop], ...}."""
    open_on = CHOKE_AT - 0.5
    off = CHOKE_AT + 1.0
    length = CHOKE_AT + 1.5
    scenes = {
        'both': [(open_on, off, 46, 100), (CHOKE_AT, off, 42, 100)],
        'closed': [(CHOKE_AT, off, 42, 100)],
        'open': [(open_on, off, 46, 100)],
    }
    renders = {}
    for scene, events in scenes.items():
        theirs_midi = os.path.join(work, 'choke-%s-fluid.mid' % scene)
        ours_midi = os.path.join(work, 'choke-%s-ours.mid' % scene)
        write_midi(theirs_midi, DRUM_CHANNEL, events, length, None, 0)
        write_midi(ours_midi, DRUM_CHANNEL, events, length)
        renders[('FluidSynth', scene)] = players.fluid(FONT, theirs_midi, os.path.join(work, 'choke-%s-fluid.wav' % scene))
        renders[('vh-render', scene)] = players.ours(data, patch, ours_midi, os.path.join(work, 'choke-%s-ours.wav' % scene))
    at = int(round(CHOKE_AT * RATE))
    w = int(round(CHOKE_WINDOW * RATE))
    figures = {}
    for player in ('FluidSynth', 'vh-render'):
        both, closed, alone = (renders[(player, s)] for s in ('both', 'closed', 'open'))
        frames = min(len(both), len(closed))
        remainder = both[:frames] - closed[:frames]
        before = level_db(both[at - w:at])
        drops, unchoked = [], []
        for after in CHOKE_AFTER:
            centre = at + int(round(after * RATE))
            window = slice(centre - w // 2, centre + w // 2)
            drops.append(before - max(level_db(remainder[window]), SILENCE_DB))
            unchoked.append(before - max(level_db(alone[window]), SILENCE_DB))
        figures[player] = {'before': before, 'drops': drops, 'unchoked': unchoked}
    return figures


# ---------------------------------------------------------------- report

def parse_programs(text):
    chosen = set()
    for part in text.split(','):
        if '-' in part:
            lo, hi = part.split('-')
            chosen |= set(range(int(lo), int(hi) + 1))
        elif part:
            chosen.add(int(part))
    return sorted(p for p in chosen if 0 <= p < 128)


def note_label(r):
    return '%-24s %3d %3d' % (r['program'][:24], r['key'], r['velocity'])


def release_ok(theirs, ours):
    return abs(ours - theirs) <= RELEASE_TOLERANCE * theirs + RELEASE_RESOLUTION


def report(results, choke_figures, calibration_db, worst_count):
    measured = [r for r in results if r['figures'] is not None]
    silent = len(results) - len(measured)
    print()
    print('notes played: %d; measured: %d; silent in FluidSynth (not counted): %d' % (len(results), len(measured), silent))
    print('calibration: neutral font (one looped tone, no attenuation, no filter, velocity 127): '
          'vh-render levels %+.2f dB to match FluidSynth (synth.gain 0.2)' % calibration_db)
    print('FluidSynth: reverb and chorus off, interpolation 4th order (its default); both at %d Hz' % RATE)
    print()
    verdicts = {}

    def show_worst(title, rows, header):
        print('  worst %d by %s:' % (len(rows), title))
        print('    %-24s %3s %3s  %s' % ('program', 'key', 'vel', header))
        for label, value in rows:
            print('    %s  %s' % (label, value))

    if not measured:
        print('no note measured')
        return {'all': False}

    # Envelope correlation.
    correlations = [r['figures']['envelope'] for r in measured]
    median = statistics.median(correlations)
    verdicts['envelope'] = median >= 0.95
    print('envelope correlation (dB RMS, 10 ms frames, floor 60 dB under the reference\'s peak): median %.3f, '
          'mean %.3f, 10th percentile %.3f  goal %s: %s'
          % (median, statistics.mean(correlations), float(np.percentile(correlations, 10)), GOALS['envelope'],
             'met' if verdicts['envelope'] else 'MISSED'))
    worst = sorted(measured, key=lambda r: r['figures']['envelope'])[:worst_count]
    show_worst('envelope correlation', [(note_label(r), '%.3f' % r['figures']['envelope']) for r in worst], 'correlation')

    # Level.
    differences = [r['figures']['level'] for r in measured]
    absolute = [min(abs(d), LEVEL_CAP_DB) for d in differences]
    mean_abs = statistics.mean(absolute)
    verdicts['level'] = mean_abs <= 1.5
    print()
    print('level (RMS of the held second, ours less FluidSynth, calibrated): mean |difference| %.2f dB, '
          'mean difference %+.2f dB, median |difference| %.2f dB  goal %s: %s'
          % (mean_abs, statistics.mean(differences), statistics.median(absolute), GOALS['level'],
             'met' if verdicts['level'] else 'MISSED'))
    worst = sorted(measured, key=lambda r: -abs(r['figures']['level']))[:worst_count]
    show_worst('level difference', [(note_label(r), '%+.2f dB (FluidSynth %.1f dBFS)'
                                     % (r['figures']['level'], r['figures']['reference level'])) for r in worst],
               'difference')

    # Release.
    timed = [r for r in measured if r['figures']['release'][0] is not None]
    within = [r for r in timed if r['figures']['release'][1] is not None
              and release_ok(*r['figures']['release'])]
    share = len(within) / len(timed) if timed else 0.0
    verdicts['release'] = share >= 0.9
    print()
    print('release (key-up to 20 dB down, 10 ms windows in 1 ms steps, capped at %.1f s): %d of %d notes '
          'within 30 %% (%.1f %%); %d notes silent at key-up in FluidSynth not counted  goal %s: %s'
          % (SLOT - HOLD, len(within), len(timed), 100.0 * share, len(measured) - len(timed), GOALS['release'],
             'met' if verdicts['release'] else 'MISSED'))

    def release_error(r):
        theirs, ours = r['figures']['release']
        if ours is None:
            return float('inf')
        return abs(ours - theirs) / max(theirs, RELEASE_RESOLUTION)

    worst = sorted(timed, key=lambda r: -release_error(r))[:worst_count]

    def release_text(r):
        theirs, ours = r['figures']['release']
        return 'ours %s, FluidSynth %.3f s' % ('silent' if ours is None else '%.3f s' % ours, theirs)

    show_worst('release time', [(note_label(r), release_text(r)) for r in worst], 'release')

    # Spectrum.
    distances = [r['figures']['spectrum'] for r in measured]
    median = statistics.median(distances)
    verdicts['spectrum'] = median <= 3.0
    print()
    print('log-spectral distance (third-octave bands 31.5 Hz to 16 kHz of the Welch spectrum, equal total power, '
          'floor 60 dB under the reference\'s loudest band): median %.2f dB, mean %.2f dB, 90th percentile %.2f dB  goal %s: %s'
          % (median, statistics.mean(distances), float(np.percentile(distances, 90)), GOALS['spectrum'],
             'met' if verdicts['spectrum'] else 'MISSED'))
    worst = sorted(measured, key=lambda r: -r['figures']['spectrum'])[:worst_count]
    show_worst('log-spectral distance', [(note_label(r), '%.2f dB' % r['figures']['spectrum']) for r in worst], 'distance')

    # Choke.
    if choke_figures is not None:
        theirs, ours = choke_figures['FluidSynth'], choke_figures['vh-render']
        ok = all(o >= t or o >= -SILENCE_DB + ours['before'] - 0.01 for o, t in zip(ours['drops'], theirs['drops']))
        verdicts['choke'] = ok
        print()
        print('hi-hat choke (standard kit, open hat 46 then closed hat 42 at velocity 100; open hat remainder = '
              'both less the closed hat alone, 20 ms windows; dB under the open hat just before the closed one):')
        for player, f in (('FluidSynth', theirs), ('vh-render', ours)):
            print('  %-10s open hat before %.1f dBFS; down %s after 100 ms / 300 ms (unchoked: %s)'
                  % (player, f['before'], ' / '.join('%.1f dB' % d for d in f['drops']),
                     ' / '.join('%.1f dB' % d for d in f['unchoked'])))
        print('  goal %s: %s' % (GOALS['choke'], 'met' if ok else 'MISSED'))

    print()
    print('summary: ' + ', '.join('%s %s' % (k, 'met' if v else 'MISSED') for k, v in verdicts.items()))
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default='build')
    parser.add_argument('--jobs', type=int, default=2)
    parser.add_argument('--work', default=None, help='folder for the import and the renders (default: a temporary one)')
    parser.add_argument('--programs', default='0-127', help='bank 0 programs to play, as in 0-7,24,40')
    parser.add_argument('--no-drums', action='store_true', help='leave out the kit and the hi-hat choke')
    parser.add_argument('--worst', type=int, default=10, help='notes listed per metric')
    parser.add_argument('--strict', action='store_true', help='exit with status 1 when a goal is missed')
    args = parser.parse_args()

    if not os.path.isfile(FONT):
        sys.exit('fidelity: %s is missing (bash scripts/install-deps fidelity)' % FONT)
    work = args.work or tempfile.mkdtemp(prefix='vh-fidelity-')
    os.makedirs(work, exist_ok=True)
    players = Players(args.build, work)

    try:
        calibration_db = calibrate(players, os.path.join(work, 'calibration'))
        print('fidelity: importing %s' % FONT, flush=True)
        data = os.path.join(work, 'fluidr3')
        players.import_font(FONT, data)
        presets = preset_keys(FONT)
        indices = patch_indices(os.path.join(data, 'Vormak_Halvic.xml'))
        if indices is None:
            # vh-import orders patches by bank, then program.
            indices = {bp: i for i, bp in enumerate(sorted(presets))}

        jobs = []
        for program in parse_programs(args.programs):
            if (0, program) in presets and (0, program) in indices:
                name, keys = presets[(0, program)]
                jobs.append((name, 0, program, indices[(0, program)], 0, chosen_keys(keys)))
        drums = not args.no_drums and (DRUM_BANK, 0) in presets and (DRUM_BANK, 0) in indices
        if drums:
            name, keys = presets[(DRUM_BANK, 0)]
            jobs.append((name, DRUM_BANK, 0, indices[(DRUM_BANK, 0)], DRUM_CHANNEL,
                         [k for k in DRUM_KEYS if k in keys]))

        renders = os.path.join(work, 'renders')
        os.makedirs(renders, exist_ok=True)
        results = []
        print('fidelity: playing %d notes of %d presets, %d at a time'
              % (sum(len(j[5]) * len(VELOCITIES) for j in jobs), len(jobs), args.jobs), flush=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(play_program, players, data, renders, name, bank, program, patch, channel, keys,
                                   calibration_db)
                       for name, bank, program, patch, channel, keys in jobs]
            for future in futures:
                results.extend(future.result())
        choke_figures = choke(players, data, renders, indices[(DRUM_BANK, 0)]) if drums else None
    except RuntimeError as error:
        sys.exit('fidelity: %s' % error)

    verdicts = report(results, choke_figures, calibration_db, args.worst)
    if args.work is None:
        shutil.rmtree(work, ignore_errors=True)
    if args.strict and not all(verdicts.values()):
        sys.exit(1)


if __name__ == '__main__':
    main()
