#!/usr/bin/env python3
"""How closely the imported FluidR3 GM plays as FluidSynth plays the same font.

Imports /usr/share/sounds/sf2/FluidR3_GM.sf2 with vh-import, then plays the
same notes through FluidSynth (the reference player: reverb and chorus off,
its default 4th-order interpolation unless --interpolation says otherwise,
its default master gain) and through vh-render on the imported patches, both
at 44.1 kHz into float WAV files, and compares the two renders note by note:

  envelope correlation  the Pearson correlation of the two level envelopes,
                        RMS of both channels in 10 ms frames, in dB, both
                        floored 60 dB under the reference's loudest frame of
                        the note, over the frames where either is above that
                        floor; goal: median >= 0.95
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

FluidSynth's master gain (synth.gain, 0.2 by default) makes the two players'
output levels differ by a constant; it is measured once on a neutral font
this script writes (one looped tone, no attenuation, no filter, SoundFont 2's
default envelope, played in the middle at velocity 127) and taken off every
level. The same tone panned hard left shows how far the two pan laws differ,
and with a release of 1 s how far the release laws do.

The notes: every melodic program of bank 0 at three keys of its range (low,
middle, high, within 21..108) and three velocities (32, 80, 127), held 1 s and
released, 6 s apart on one channel; the standard kit's common pieces at the
same velocities. Notes whose predecessor still sounds within 30 dB of them are
counted and listed in the table (--table). Prints each metric with its goal,
the worst notes per metric, the worst presets and a summary. Exit status 0
unless something fails to run; --strict makes a missed goal status 1.

Usage: fidelity.py [--build build] [--jobs 2] [--work DIR] [--programs 0-127]
                   [--no-drums] [--interpolation 0|1|4|7] [--worst 10]
                   [--table FILE.tsv] [--strict]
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
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from soundfiles import chunk, name20, variable_length, write_soundfont, write_midi as write_midi_track  # noqa: E402

FONT = '/usr/share/sounds/sf2/FluidR3_GM.sf2'
RATE = 44100
HOLD = 1.0                  # seconds from key-down to key-up
SLOT = 6.0                  # seconds from one note's key-down to the next's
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
SOUNDING_DB = -100.0        # a reference note quieter than this is not counted
RELEASE_RANGE_DB = 40.0
LEVEL_CAP_DB = 40.0
FFT_SIZE = 8192
BAND_CENTRES = [1000.0 * 2.0 ** (k / 3.0) for k in range(-15, 13)]   # 31.5 Hz .. 16 kHz
SPECTRUM_RANGE_DB = 60.0
CHOKE_AT = 1.0              # the closed hat's key-down; the open hat's is 0.5 s before
CHOKE_AFTER = (0.100, 0.300)
CHOKE_WINDOW = 0.020
SILENCE_DB = -120.0         # below this a remainder counts as gone
LEAK_DB = 30.0              # a note before this close to the next one's level is said to leak into it

INTERPOLATIONS = {0: 'no', 1: 'linear', 4: '4th-order', 7: '7th-order'}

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

    def split_global(zones, link):
        """A first zone without the link (instrument or sample) is the global
        zone: its key range is the default of the others."""
        if zones and link not in zones[0]:
            return key_range(zones[0], everything), zones[1:]
        return everything, zones

    def instrument_keys(index):
        first = struct.unpack_from('<H', inst[index], 20)[0]
        last = struct.unpack_from('<H', inst[index + 1], 20)[0]
        default, zones = split_global(generators(ibag, igen, first, last), 53)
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
        default, zones = split_global(generators(pbag, pgen, first, last), 41)
        keys = set()
        for zone in zones:
            if 41 in zone:
                keys |= key_range(zone, default) & instrument_keys(zone[41])
        presets[(bank, program)] = (name, keys)
    return presets


NEUTRAL_KEY = 69


NEUTRAL_RELEASE_TIMECENTS = 0   # 1 s: SoundFont 2's time for the release's 100 dB


def write_neutral_font(path):
    """Three presets playing one looped tone on every key: no attenuation,
    no filter, SoundFont 2's default envelope (instant, sustain at full
    level), so that the two players differ only in their master gain and pan
    law. Program 0 plays it in the middle, program 1 hard left (a preset
    zone's pan of -500), program 2 in the middle with a release of 1 s."""
    frames = RATE
    period = 100                         # 441 Hz: the loop holds whole periods
    tone = np.sin(2.0 * np.pi * np.arange(frames) / period)
    tone = 0.4 * tone + 0.1 * np.sin(4.0 * np.pi * np.arange(frames) / period + 0.3)
    smpl = np.round(tone * 32767.0).astype('<i2').tobytes() + b'\0' * (46 * 2)
    loop_start, loop_end = 10 * period, frames - 10 * period
    shdr = (name20('tone') + struct.pack('<IIIIIBbHH', 0, frames, loop_start, loop_end, RATE, NEUTRAL_KEY, 0, 0, 1)
            + name20('EOS') + b'\0' * 26)
    # One zone per instrument and per preset; the instrument or sample last.
    instruments = [('Neutral', struct.pack('<HH', 54, 1)),
                   ('Neutral release', struct.pack('<HH', 54, 1) + struct.pack('<Hh', 38, NEUTRAL_RELEASE_TIMECENTS))]
    presets = [('Neutral', 0, b''), ('Neutral left', 0, struct.pack('<Hh', 17, -500)), ('Neutral release', 1, b'')]
    phdr = pbag = pgen = b''
    for program, (name, instrument, generators) in enumerate(presets):
        phdr += name20(name) + struct.pack('<HHHIII', program, 0, program, 0, 0, 0)
        pbag += struct.pack('<HH', len(pgen) // 4, 0)
        pgen += generators + struct.pack('<HH', 41, instrument)
    phdr += name20('EOP') + struct.pack('<HHHIII', 0, 0, len(presets), 0, 0, 0)
    pbag += struct.pack('<HH', len(pgen) // 4, 0)
    pgen += b'\0' * 4
    inst = ibag = igen = b''
    for index, (name, generators) in enumerate(instruments):
        inst += name20(name) + struct.pack('<H', index)
        ibag += struct.pack('<HH', len(igen) // 4, 0)
        igen += generators + struct.pack('<HH', 53, 0)
    inst += name20('EOI') + struct.pack('<H', len(instruments))
    ibag += struct.pack('<HH', len(igen) // 4, 0)
    igen += b'\0' * 4
    pdta = (chunk(b'phdr', phdr) + chunk(b'pbag', pbag) + chunk(b'pmod', b'\0' * 10) + chunk(b'pgen', pgen)
            + chunk(b'inst', inst) + chunk(b'ibag', ibag) + chunk(b'imod', b'\0' * 10) + chunk(b'igen', igen)
            + chunk(b'shdr', shdr))
    write_soundfont(path, 'Neutral', smpl, pdta)


# ---------------------------------------------------------------- MIDI and WAV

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
    write_midi_track(path, events)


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
    """FluidSynth and vh-render. With self_check, FluidSynth at linear
    interpolation stands in for vh-render: the measures then compare two
    renders of the same player, and every figure shows its own noise."""

    def __init__(self, build, work, interpolation, self_check=False):
        self.render = os.path.join(build, 'bin', 'vh-render')
        self.importer = os.path.join(build, 'bin', 'vh-import')
        self.fluidsynth = shutil.which('fluidsynth')
        for tool in (self.render, self.importer):
            if not os.access(tool, os.X_OK):
                sys.exit('fidelity: %s is not built' % tool)
        if self.fluidsynth is None:
            sys.exit('fidelity: fluidsynth is not installed (bash scripts/install-deps fidelity)')
        self.work = work
        self.commands = os.path.join(work, 'fluidsynth-commands.txt')
        with open(self.commands, 'w') as f:
            f.write('interp %d\n' % interpolation)
        self.self_check = self_check
        self.linear = os.path.join(work, 'fluidsynth-linear.txt')
        with open(self.linear, 'w') as f:
            f.write('interp 1\n')

    @staticmethod
    def run(command):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            raise RuntimeError('%s failed (status %d):\n%s'
                               % (' '.join(command), result.returncode, result.stdout.decode(errors='replace')))
        return result.stdout.decode(errors='replace')

    def import_font(self, font, folder):
        self.run([self.importer, font, '-o', folder])

    def fluid(self, font, midi, out, commands=None):
        self.run([self.fluidsynth, '-n', '-i', '-q', '-R', '0', '-C', '0', '-r', str(RATE),
                  '-o', 'synth.polyphony=256', '-o', 'audio.file.format=float',
                  '-f', commands or self.commands, '-F', out, font, midi])
        return read_wav(out)

    def ours(self, font, data, program, midi, fluid_midi, out):
        """vh-render on patch `program` of the import in `data` playing
        `midi`; FluidSynth playing `fluid_midi` from `font` in a self-check."""
        if self.self_check:
            return self.fluid(font, fluid_midi, out, self.linear)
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
    """Over the frames where either render sounds above the floor: the
    silence after both have ended would otherwise agree by itself."""
    a, b = frame_levels(theirs), frame_levels(ours)
    floor = a.max() - ENVELOPE_RANGE_DB
    sounding = (a > floor) | (b > floor)
    a, b = np.maximum(a[sounding], floor), np.maximum(b[sounding], floor)
    if len(a) < 3 or a.std() == 0.0 or b.std() == 0.0:
        return 0.0
    return float(np.corrcoef(a, b)[0, 1])


def release_time(audio):
    """(seconds from key-up, HOLD into the slot, until the level is
    RELEASE_DROP_DB under its level in the frame before; that level).
    The slot's remainder when it never falls so far; None when nothing
    sounds at key-up."""
    up = int(round(HOLD * RATE))
    before = level_db(audio[up - int(FRAME * RATE):up])
    if before < SILENCE_DB:
        return None, before
    levels = sliding_levels(audio[up:])
    below = np.nonzero(levels <= before - RELEASE_DROP_DB)[0]
    if len(below) == 0:
        return SLOT - HOLD, before
    # The window's centre is when the level was reached.
    return below[0] * 0.001 + FRAME / 2.0, before


def tail_db(audio):
    """The level of the slot's last 50 ms: what a note still sounds when the
    next one starts."""
    return level_db(audio[-int(0.05 * RATE):])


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
    """The figures of one note's slot, or None when the reference is silent.
    The release is timed only where the reference still sounds at key-up,
    within RELEASE_RANGE_DB of its loudest frame: a drum that has died away
    by then has no release to compare."""
    held = int(round(HOLD * RATE))
    reference_level = level_db(theirs[:held])
    if reference_level < SOUNDING_DB:
        return None
    our_level = level_db(ours[:held]) + calibration_db
    theirs_release, theirs_before = release_time(theirs)
    ours_release, _ = release_time(ours)
    if theirs_release is None or theirs_before < float(frame_levels(theirs).max()) - RELEASE_RANGE_DB:
        release = None
    else:
        release = (theirs_release, ours_release)
    return {
        'envelope': envelope_correlation(theirs, ours),
        'level': our_level - reference_level,
        'reference level': reference_level,
        'release': release,
        'spectrum': spectral_distance(theirs, ours),
        # Each player's own scale, uncalibrated: only compared within a player.
        'tails': (tail_db(theirs), tail_db(ours)),
        'held': (reference_level, our_level - calibration_db),
        'leaks': (SILENCE_DB, SILENCE_DB),
    }


def calibrate(players, work):
    """The neutral font through both players: {'gain': dB to add to our
    levels so that the tone in the middle measures alike, 'pan': dB by which
    the tone panned hard left then still differs, 'release': the release
    times (FluidSynth's, ours) of the tone with a 1 s release}."""
    os.makedirs(work, exist_ok=True)
    font = os.path.join(work, 'neutral.sf2')
    write_neutral_font(font)
    data = os.path.join(work, 'neutral')
    players.import_font(font, data)
    span = slice(int(0.2 * RATE), int(0.9 * RATE))
    renders = []
    for program in (0, 1, 2):
        theirs_midi = os.path.join(work, 'neutral%d-fluid.mid' % program)
        ours_midi = os.path.join(work, 'neutral%d-ours.mid' % program)
        write_midi(theirs_midi, 0, [(0.0, HOLD, NEUTRAL_KEY, 127)], SLOT, 0, program)
        write_midi(ours_midi, 0, [(0.0, HOLD, NEUTRAL_KEY, 127)], SLOT)
        theirs = players.fluid(font, theirs_midi, os.path.join(work, 'neutral%d-fluid.wav' % program))
        ours = players.ours(font, data, program, ours_midi, theirs_midi,
                            os.path.join(work, 'neutral%d-ours.wav' % program))
        renders.append((theirs, ours))
    differences = [level_db(theirs[span]) - level_db(ours[span]) for theirs, ours in renders[:2]]
    return {'gain': differences[0], 'pan': differences[0] - differences[1],
            'release': tuple(release_time(audio)[0] for audio in renders[2])}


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
    ours = players.ours(FONT, data, patch, ours_midi, theirs_midi, os.path.join(work, tag + '-ours.wav'))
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
    # What each note hears of the one before it, in dB under its own level.
    for before, after in zip(results, results[1:]):
        if before['figures'] is not None and after['figures'] is not None:
            after['figures']['leaks'] = tuple(t - h for t, h in zip(before['figures']['tails'],
                                                                     after['figures']['held']))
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
        renders[('vh-render', scene)] = players.ours(FONT, data, patch, ours_midi, theirs_midi,
                                                     os.path.join(work, 'choke-%s-ours.wav' % scene))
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
    return '%-30s %3d %3d' % (('%d:%d %s' % (r['bank'], r['number'], r['program']))[:30], r['key'], r['velocity'])


def release_ok(release):
    theirs, ours = release
    return ours is not None and abs(ours - theirs) <= RELEASE_TOLERANCE * theirs + RELEASE_RESOLUTION


def release_error(release):
    theirs, ours = release
    if ours is None:
        return float('inf')
    return abs(ours - theirs) / max(theirs, RELEASE_RESOLUTION)


def misses(figures):
    """The per-note marks a note misses, by the goals' thresholds."""
    missed = []
    if figures['envelope'] < 0.95:
        missed.append('envelope')
    if abs(figures['level']) > 1.5:
        missed.append('level')
    if figures['release'] is not None and not release_ok(figures['release']):
        missed.append('release')
    if figures['spectrum'] > 3.0:
        missed.append('spectrum')
    return missed


def verdict(ok):
    return 'met' if ok else 'MISSED'


WORST_PER_PRESET = 3


def pick_worst(rows, badness, count):
    """The `count` worst rows by `badness`, at most WORST_PER_PRESET of one
    preset, so that one bad preset does not fill the whole table."""
    picked, per_preset = [], {}
    for r in sorted(rows, key=badness, reverse=True):
        preset = (r['bank'], r['number'])
        if per_preset.get(preset, 0) < WORST_PER_PRESET:
            per_preset[preset] = per_preset.get(preset, 0) + 1
            picked.append(r)
            if len(picked) == count:
                break
    return picked


def show_worst(title, rows, header):
    print('  worst %d notes by %s (at most %d of a preset):' % (len(rows), title, WORST_PER_PRESET))
    print('    %-30s %3s %3s  %s' % ('bank:program preset', 'key', 'vel', header))
    for label, value in rows:
        print('    %s  %s' % (label, value))


def write_table(path, results):
    """Every note's figures, one a line, tab-separated, for a spreadsheet."""
    with open(path, 'w') as f:
        f.write('bank\tprogram\tpreset\tkey\tvelocity\tfluidsynth_dbfs\tlevel_difference_db\tenvelope_correlation'
                '\trelease_fluidsynth_s\trelease_ours_s\tspectral_distance_db\tleak_fluidsynth_db\tleak_ours_db\n')
        for r in results:
            fig = r['figures']
            head = '%d\t%d\t%s\t%d\t%d' % (r['bank'], r['number'], r['program'], r['key'], r['velocity'])
            if fig is None:
                f.write(head + '\tsilent\n')
                continue
            release = fig['release'] or ('', '')
            f.write('%s\t%.2f\t%.2f\t%.4f\t%s\t%s\t%.2f\t%.1f\t%.1f\n'
                    % (head, fig['reference level'], fig['level'], fig['envelope'],
                       '' if release[0] in ('', None) else '%.3f' % release[0],
                       '' if release[1] in ('', None) else '%.3f' % release[1],
                       fig['spectrum'], fig['leaks'][0], fig['leaks'][1]))


def report(results, choke_figures, neutral, interpolation, self_check, worst_count):
    measured = [r for r in results if r['figures'] is not None]
    print()
    if self_check:
        print('SELF-CHECK: "ours" below is FluidSynth itself at linear interpolation, not vh-render')
    print('notes played: %d; measured: %d; silent in FluidSynth (not counted): %d'
          % (len(results), len(measured), len(results) - len(measured)))
    print('calibration: a neutral font (one looped tone, no attenuation, no filter, default envelope, velocity 127) '
          'plays %.2f dB louder through vh-render than through FluidSynth (synth.gain 0.2); every level of ours is '
          'lowered by that' % -neutral['gain'])
    print('pan law: the same tone panned hard left (pan -500) then measures %+.2f dB through vh-render against '
          'FluidSynth' % neutral['pan'])
    theirs, ours = neutral['release']
    print('release law: the same tone with a release of 1 s (releaseVolEnv 0) falls 20 dB in %.3f s in FluidSynth, '
          '%s in vh-render' % (theirs, 'never' if ours is None else '%.3f s' % ours))
    print('FluidSynth: reverb and chorus off, %s interpolation%s; both players at %d Hz, float output'
          % (INTERPOLATIONS[interpolation], ' (its default)' if interpolation == 4 else '', RATE))
    verdicts = {}
    if not measured:
        print('no note measured')
        return {'notes': False}

    correlations = [r['figures']['envelope'] for r in measured]
    median = statistics.median(correlations)
    verdicts['envelope'] = median >= 0.95
    print()
    print('envelope correlation (dB RMS of both channels, 10 ms frames of the %.0f s slot, floored 60 dB under '
          'FluidSynth\'s loudest frame, where either sounds above that): median %.3f, mean %.3f, '
          '10th percentile %.3f; goal %s: %s'
          % (SLOT, median, statistics.mean(correlations), float(np.percentile(correlations, 10)),
             GOALS['envelope'], verdict(verdicts['envelope'])))
    worst = pick_worst(measured, lambda r: -r['figures']['envelope'], worst_count)
    show_worst('envelope correlation', [(note_label(r), '%.3f' % r['figures']['envelope']) for r in worst],
               'correlation')

    differences = [r['figures']['level'] for r in measured]
    absolute = [min(abs(d), LEVEL_CAP_DB) for d in differences]
    mean_abs = statistics.mean(absolute)
    verdicts['level'] = mean_abs <= 1.5
    print()
    print('level (RMS of the held second, ours less FluidSynth, calibrated; a note counts at most %.0f dB): '
          'mean |difference| %.2f dB, mean difference %+.2f dB, median |difference| %.2f dB; goal %s: %s'
          % (LEVEL_CAP_DB, mean_abs, statistics.mean(differences), statistics.median(absolute), GOALS['level'],
             verdict(verdicts['level'])))
    worst = pick_worst(measured, lambda r: abs(r['figures']['level']), worst_count)
    show_worst('level difference', [(note_label(r), '%+.2f dB (FluidSynth %.1f dBFS)'
                                     % (r['figures']['level'], r['figures']['reference level'])) for r in worst],
               'difference')

    timed = [r for r in measured if r['figures']['release'] is not None]
    within = [r for r in timed if release_ok(r['figures']['release'])]
    share = len(within) / len(timed) if timed else 0.0
    verdicts['release'] = share >= 0.9
    print()
    print('release (key-up to 20 dB under the last 10 ms before it; 10 ms windows in 1 ms steps; at most %.0f s): '
          '%d of %d notes within 30 %% (+%.0f ms) of FluidSynth (%.1f %%); %d notes that had died away by key-up '
          '(40 dB under their peak in FluidSynth) not counted; goal %s: %s'
          % (SLOT - HOLD, len(within), len(timed), 1000 * RELEASE_RESOLUTION, 100.0 * share,
             len(measured) - len(timed), GOALS['release'], verdict(verdicts['release'])))
    if timed:
        ratios = [r['figures']['release'][1] / max(r['figures']['release'][0], RELEASE_RESOLUTION)
                  for r in timed if r['figures']['release'][1] is not None]
        if ratios:
            print('  ours / FluidSynth release time: median %.2f, 10th percentile %.2f, 90th percentile %.2f'
                  % (statistics.median(ratios), float(np.percentile(ratios, 10)), float(np.percentile(ratios, 90))))
    worst = pick_worst(timed, lambda r: release_error(r['figures']['release']), worst_count)

    def release_text(r):
        theirs, ours = r['figures']['release']
        return 'ours %s, FluidSynth %.3f s' % ('silent' if ours is None else '%.3f s' % ours, theirs)

    show_worst('release time', [(note_label(r), release_text(r)) for r in worst], 'release')

    distances = [r['figures']['spectrum'] for r in measured]
    median = statistics.median(distances)
    verdicts['spectrum'] = median <= 3.0
    print()
    print('log-spectral distance (Welch spectrum of the slot, 8192-point Hann windows half overlapping, summed into '
          'third-octave bands 31.5 Hz to 16 kHz, both at equal total power, bands floored 60 dB under FluidSynth\'s '
          'loudest): median %.2f dB, mean %.2f dB, 90th percentile %.2f dB; goal %s: %s'
          % (median, statistics.mean(distances), float(np.percentile(distances, 90)), GOALS['spectrum'],
             verdict(verdicts['spectrum'])))
    worst = pick_worst(measured, lambda r: r['figures']['spectrum'], worst_count)
    show_worst('log-spectral distance', [(note_label(r), '%.2f dB' % r['figures']['spectrum']) for r in worst],
               'distance')

    if choke_figures is not None:
        theirs, ours = choke_figures['FluidSynth'], choke_figures['vh-render']
        # A remainder at the silence floor is as far down as it can be.
        gone = [ours['before'] - SILENCE_DB] * len(CHOKE_AFTER)
        verdicts['choke'] = all(o >= t or o >= g - 0.01 for o, t, g in zip(ours['drops'], theirs['drops'], gone))
        print()
        print('hi-hat choke (standard kit, channel 10: open hat 46, closed hat 42 0.5 s later, velocity 100; the open '
              'hat\'s remainder is the render of both less the closed hat alone, RMS in 20 ms windows, in dB under '
              'the open hat\'s 20 ms before the closed one):')
        for player, f in (('FluidSynth', theirs), ('vh-render', ours)):
            print('  %-10s down %s after 100 / 300 ms (the open hat alone: %s)'
                  % (player, ' / '.join('%.1f dB' % d for d in f['drops']),
                     ' / '.join('%.1f dB' % d for d in f['unchoked'])))
        print('  goal %s: %s' % (GOALS['choke'], verdict(verdicts['choke'])))

    # Where to look first: the presets whose notes miss most marks.
    presets = {}
    for r in measured:
        presets.setdefault((r['bank'], r['number'], r['program']), []).append(r)

    def preset_row(item):
        (bank, number, name), rows = item
        missed = sum(len(misses(r['figures'])) for r in rows)
        return missed, bank, number, name, rows

    ranked = sorted((preset_row(item) for item in presets.items()), key=lambda x: (-x[0], x[1], x[2]))
    print()
    print('  worst %d presets by marks missed (envelope < 0.95, |level| > 1.5 dB, release off by > 30 %%, '
          'distance > 3 dB; per note):' % min(worst_count, len(ranked)))
    print('    %-30s %5s %6s %9s %9s %8s' % ('bank:program preset', 'notes', 'missed', 'envelope', 'level', 'distance'))
    for missed, bank, number, name, rows in ranked[:worst_count]:
        print('    %-30s %5d %6d %9.3f %+8.2f %8.2f'
              % (('%d:%d %s' % (bank, number, name))[:30], len(rows), missed,
                 statistics.median(r['figures']['envelope'] for r in rows),
                 statistics.mean(r['figures']['level'] for r in rows),
                 statistics.median(r['figures']['spectrum'] for r in rows)))
    print('    (envelope and distance are medians, level the mean difference)')

    leaky = [r for r in measured if max(r['figures']['leaks']) > -LEAK_DB]
    if leaky:
        print()
        print('note: %d notes start while the note before them still sounds within %.0f dB of their own level '
              '(%d in FluidSynth, %d in ours): their figures hear that tail too (the table lists each leak)'
              % (len(leaky), LEAK_DB, sum(1 for r in leaky if r['figures']['leaks'][0] > -LEAK_DB),
                 sum(1 for r in leaky if r['figures']['leaks'][1] > -LEAK_DB)))

    print()
    print('summary: %d notes; ' % len(measured)
          + ', '.join('%s %s' % (k, verdict(v)) for k, v in verdicts.items())
          + ' (%d of %d goals met)' % (sum(verdicts.values()), len(verdicts)))
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default='build')
    parser.add_argument('--jobs', type=int, default=2)
    parser.add_argument('--interpolation', type=int, choices=sorted(INTERPOLATIONS), default=4,
                        help='FluidSynth\'s interpolation: 0 none, 1 linear, 4 4th order (its default), 7 7th order')
    parser.add_argument('--work', default=None, help='folder for the import and the renders (default: a temporary one)')
    parser.add_argument('--programs', default='0-127', help='bank 0 programs to play, as in 0-7,24,40')
    parser.add_argument('--no-drums', action='store_true', help='leave out the kit and the hi-hat choke')
    parser.add_argument('--worst', type=int, default=10, help='notes listed per metric')
    parser.add_argument('--strict', action='store_true', help='exit with status 1 when a goal is missed')
    parser.add_argument('--self-check', action='store_true',
                        help='play FluidSynth at linear interpolation in place of vh-render, to see what the '
                             'measures make of two renders of the same player')
    parser.add_argument('--table', default=None, help='write every note\'s figures to this tab-separated file')
    args = parser.parse_args()

    started = time.monotonic()
    if not os.path.isfile(FONT):
        sys.exit('fidelity: %s is missing (bash scripts/install-deps fidelity)' % FONT)
    work = args.work or tempfile.mkdtemp(prefix='vh-fidelity-')
    os.makedirs(work, exist_ok=True)
    players = Players(args.build, work, args.interpolation, args.self_check)

    try:
        neutral = calibrate(players, os.path.join(work, 'calibration'))
        calibration_db = neutral['gain']
        print('fidelity: importing %s' % FONT, flush=True)
        data = os.path.join(work, 'fluidr3')
        players.import_font(FONT, data)
        presets = preset_keys(FONT)
        indices = patch_indices(os.path.join(data, 'Vormak_Halvic.xml'))
        comments = indices is not None
        if indices is None:
            # vh-import orders patches by bank, then program.
            indices = {bp: i for i, bp in enumerate(sorted(presets))}

        jobs = []
        for program in parse_programs(args.programs):
            if (0, program) not in presets:
                continue
            name, keys = presets[(0, program)]
            if (0, program) not in indices:
                print('fidelity: preset "%s" (bank 0, program %d) has no patch in the import: not played'
                      % (name, program))
                continue
            jobs.append((name, 0, program, indices[(0, program)], 0, chosen_keys(keys)))
        drums = not args.no_drums and (DRUM_BANK, 0) in presets and (DRUM_BANK, 0) in indices
        if drums:
            name, keys = presets[(DRUM_BANK, 0)]
            jobs.append((name, DRUM_BANK, 0, indices[(DRUM_BANK, 0)], DRUM_CHANNEL,
                         [k for k in DRUM_KEYS if k in keys]))

        print('fidelity: %d patches imported, each found by the "(bank B, program P)" comment above it%s'
              % (max(indices.values()) + 1, '' if comments else ' (none: by bank and program order)'))
        # The longest first, so that the last job does not run alone.
        jobs.sort(key=lambda job: -len(job[5]))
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

    verdicts = report(results, choke_figures, neutral, args.interpolation, args.self_check, args.worst)
    if args.table:
        write_table(args.table, results)
        print('every note\'s figures: %s' % args.table)
    print('fidelity: %.0f s' % (time.monotonic() - started))
    if args.work is None:
        shutil.rmtree(work, ignore_errors=True)
    if args.strict and not all(verdicts.values()):
        sys.exit(1)


if __name__ == '__main__':
    main()
