#!/usr/bin/env python3
"""Voice cost against FluidSynth, measured from outside on the same samples.

Writes eight mono 16-bit tones of 20 s at 44.1 kHz, one an octave apart, packs
them with vh-pack and writes them as a SoundFont 2 file as well; plays the same
held notes (64 and 256 notes, 15 s) through vh-render and through fluidsynth
(linear and default interpolation) at 48 kHz. Each configuration is also run
with a silent MIDI file of the same length, whose CPU time (start-up, loading,
writing the output) is taken off. Runs are interleaved over several rounds and
the median is kept. Prints ns per voice and output sample and the ratios:

  peer        our one-layer voice against FluidSynth with linear interpolation,
              at 32-, 128- and 512-sample blocks (FluidSynth renders in
              blocks of its own, whatever the host's)
  filtered    our one-layer voice through a 2-pole lowpass (2 kHz, 6 dB of
              resonance) against FluidSynth, linear interpolation, playing the
              same zones with the same filter, at 32-, 128- and 512-sample blocks
  two layers  two cross-faded layers against one
  streamed    voices streaming from disk against voices held in memory, the
              loader's work included (the audio thread alone: StreamingBench)

and the peak resident memory of vh-render on the in-memory and streamed patches.

Usage: peer_bench.py [--build build] [--rounds 3] [--work DIR]
"""

import argparse
import math
import os
import platform
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from soundfiles import chunk, name20, variable_length, write_soundfont as write_soundfont_file, write_midi as write_midi_track  # noqa: E402

RATE = 44100
OUTPUT_RATE = 48000
TONE_SECONDS = 20
HOLD_SECONDS = 15
ROOTS = [32 + 12 * j for j in range(8)]          # one tone an octave apart
# Each tone serves the keys 8 below its root to 3 above, so that the highest
# key still plays it for longer than the notes are held.
ZONES = [(root - 8, root + 3) for root in ROOTS]
VELOCITY = 95                                     # both layers of a two-layer sound sound
CHANNELS = [c for c in range(16) if c != 9]       # channel 10 is FluidSynth's drum channel
FILTER_HZ = 2000                                  # the filtered runs' lowpass
FILTER_DB = 6


def write_tones(folder):
    os.makedirs(folder, exist_ok=True)
    frames = RATE * TONE_SECONDS
    tones = []
    for j, root in enumerate(ROOTS):
        frequency = 440.0 * 2.0 ** ((root - 69) / 12.0)
        w = 2.0 * math.pi * frequency / RATE
        data = bytearray(2 * frames)
        for i in range(frames):
            value = 0.35 * math.sin(w * i) + 0.1 * math.sin(2.0 * w * i + 0.5)
            struct.pack_into('<h', data, 2 * i, int(round(value * 32767.0)))
        with wave.open(os.path.join(folder, 'tone%d.wav' % j), 'wb') as f:
            f.setnchannels(1)
            f.setsampwidth(2)
            f.setframerate(RATE)
            f.writeframes(bytes(data))
        tones.append(bytes(data))
    return tones


def setup_document(max_voices):
    sounds = []
    for j in range(8):
        sounds.append('    <Sound name="one %d" velLayers="1"><SoundElement sample="tone%d"/></Sound>' % (j, j))
        sounds.append('    <Sound name="two %d" velLayers="2" xFade="true"><SoundElement sample="tone%d"/>'
                      '<SoundElement sample="tone%d"/></Sound>' % (j, j, j))

    def placements(kind):
        return '\n'.join('        <Sound name="%s %d" noteRangeFrom="%d" noteRangeTo="%d" centerNote="%d" gainDb="-2" pan="0.1"/>'
                         % (kind, j, ZONES[j][0], ZONES[j][1], ROOTS[j]) for j in range(8))

    def patch(name, kind, dfd, filtered=False):
        stream = ('      <Dfd dfd="true" numRingBuffers="%d" preloadFrames="44100" loadFrames="22050" loadAtFramesLeft="11025"/>\n'
                  % max_voices) if dfd else ''
        tone = '      <Filter cutoff="%d" resonance="%d"/>\n' % (FILTER_HZ, FILTER_DB) if filtered else ''
        return ('    <Patch name="%s">\n'
                '      <Setup numVoices="%d" gainDb="-30" pan="-0.2" veloSens="0.5"/>\n%s'
                '      <AHDSREnvelope attackTime="0.01" holdTime="0.01" decayTime="0.3" sustainDb="-3" releaseTime="0.2"/>\n%s'
                '      <Sounds>\n%s\n      </Sounds>\n'
                '    </Patch>' % (name, max_voices, stream, tone, placements(kind)))

    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Instrument>\n  <Sounds>\n%s\n  </Sounds>\n  <Patches>\n%s\n%s\n%s\n%s\n  </Patches>\n</Instrument>\n'
            % ('\n'.join(sounds), patch('One', 'one', False), patch('Two', 'two', False), patch('Streamed', 'one', True),
               patch('Filtered', 'one', False, True)))


def write_soundfont(path, tones, filtered=False):
    """A SoundFont 2.01 file: one preset, one instrument, one zone per tone;
    filtered, each zone sets the lowpass (initialFilterFc in absolute cents,
    initialFilterQ in centibels)."""
    tone = (struct.pack('<Hh', 8, int(round(1200.0 * math.log2(FILTER_HZ / 8.176))))
            + struct.pack('<Hh', 9, 10 * FILTER_DB)) if filtered else b''
    smpl = bytearray()
    headers = b''
    for j, data in enumerate(tones):
        start = len(smpl) // 2
        smpl += data + b'\0' * (46 * 2)   # every sample is followed by 46 zero frames
        end = start + len(data) // 2
        headers += (name20('tone%d' % j)
                    + struct.pack('<IIIIIBbHH', start, end, start + 8, end - 8, RATE, ROOTS[j], 0, 0, 1))
    headers += name20('EOS') + b'\0' * 26

    # Instrument zones: key range first, sample last, no loop.
    igen = b''
    ibag = b''
    for j in range(8):
        ibag += struct.pack('<HH', len(igen) // 4, 0)
        igen += struct.pack('<HBB', 43, ZONES[j][0], ZONES[j][1])
        igen += struct.pack('<HH', 54, 0) + struct.pack('<HH', 58, ROOTS[j]) + tone + struct.pack('<HH', 53, j)
    ibag += struct.pack('<HH', len(igen) // 4, 0)
    igen += b'\0' * 4

    pdta = (chunk(b'phdr', name20('Tones') + struct.pack('<HHHIII', 0, 0, 0, 0, 0, 0)
                  + name20('EOP') + struct.pack('<HHHIII', 0, 0, 1, 0, 0, 0))
            + chunk(b'pbag', struct.pack('<HH', 0, 0) + struct.pack('<HH', 1, 0))
            + chunk(b'pmod', b'\0' * 10)
            + chunk(b'pgen', struct.pack('<HH', 41, 0) + b'\0' * 4)
            + chunk(b'inst', name20('Tones') + struct.pack('<H', 0) + name20('EOI') + struct.pack('<H', 8))
            + chunk(b'ibag', ibag)
            + chunk(b'imod', b'\0' * 10)
            + chunk(b'igen', igen)
            + chunk(b'shdr', headers))
    write_soundfont_file(path, 'Peer tones', smpl, pdta)


def held_notes(count):
    """(channel, key) of count distinct notes spread over the tones' keys."""
    keys = list(range(ZONES[0][0], ZONES[-1][1] + 1))
    notes = []
    for i in range(count):
        channel = CHANNELS[i % len(CHANNELS)]
        key = keys[((i // len(CHANNELS)) * 5 + 7 * (i % len(CHANNELS))) % len(keys)]
        notes.append((channel, key))
    assert len(set(notes)) == count
    return notes


def write_midi(path, notes):
    """Format 0, 960 ticks a second; every note from 0 s to the hold's end, and a
    controller at the end, so that a file without notes lasts as long."""
    ticks = 960 * HOLD_SECONDS
    events = b'\0\xff\x51\x03' + (500000).to_bytes(3, 'big')
    for channel, key in notes:
        events += b'\0' + bytes([0x90 | channel, key, VELOCITY])
    delta = ticks
    for channel, key in notes:
        events += variable_length(delta) + bytes([0x80 | channel, key, 0])
        delta = 0
    events += variable_length(delta) + bytes([0xb0, 7, 100])
    write_midi_track(path, events)


TIME = shutil.which('time') or '/usr/bin/time'


def run_measured(command):
    """CPU seconds, peak resident KiB and output of one run.

    The peak comes from GNU time, which starts the program itself: a child of
    this (much larger) Python process would count Python's pages as its own
    until it replaced them."""
    with tempfile.NamedTemporaryFile(mode='r') as peak:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        result = subprocess.run([TIME, '-f', '%M', '-o', peak.name] + command,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        text = result.stdout.decode(errors='replace')
        if result.returncode != 0:
            sys.exit('peer benchmark: %s failed:\n%s' % (command[0], text))
        kib = int(peak.read().strip().splitlines()[-1])
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), kib, text


def cpu_seconds(command):
    seconds, _, text = run_measured(command)
    return seconds, text


def cpu_model():
    try:
        with open('/proc/cpuinfo') as f:
            for line in f:
                if line.startswith('model name'):
                    return line.split(':', 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or 'unknown'


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default='build')
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--work', default=None, help='folder for the generated files (default: a temporary one)')
    args = parser.parse_args()

    pack = os.path.join(args.build, 'bin', 'vh-pack')
    render = os.path.join(args.build, 'bin', 'vh-render')
    fluidsynth = shutil.which('fluidsynth')
    for tool in (pack, render):
        if not os.access(tool, os.X_OK):
            sys.exit('peer benchmark: %s is not built' % tool)
    if fluidsynth is None:
        sys.exit('peer benchmark: fluidsynth is not installed (bash scripts/install-deps bench)')

    work = args.work or tempfile.mkdtemp(prefix='vh-peer-')
    os.makedirs(work, exist_ok=True)
    data = os.path.join(work, 'data')
    os.makedirs(data, exist_ok=True)

    tones = write_tones(os.path.join(work, 'tones'))
    setup = os.path.join(work, 'setup.xml')
    with open(setup, 'w') as f:
        f.write(setup_document(512))
    cpu_seconds([pack, '--setup', setup, '--samples', os.path.join(work, 'tones'), '-o', os.path.join(data, 'Vormak_Halvic.bin')])
    soundfont = os.path.join(work, 'tones.sf2')
    write_soundfont(soundfont, tones)
    filtered_soundfont = os.path.join(work, 'tones-filtered.sf2')
    write_soundfont(filtered_soundfont, tones, True)

    sizes = [64, 256]
    midi = {0: os.path.join(work, 'silent.mid')}
    write_midi(midi[0], [])
    for n in sizes:
        midi[n] = os.path.join(work, 'held%d.mid' % n)
        write_midi(midi[n], held_notes(n))
    commands = {}
    for interp in ('linear', 'default'):
        path = os.path.join(work, 'fluid-%s.txt' % interp)
        with open(path, 'w') as f:
            f.write('interp 1\n' if interp == 'linear' else '\n')
        commands[interp] = path
    out = os.path.join(work, 'out.wav')

    def ours(patch, block):
        return lambda notes: [render, '--data', data, '--midi', midi[notes], '--out', out, '--patch', patch,
                              '--rate', str(OUTPUT_RATE), '--block', str(block), '--tail', '0']

    def theirs(interp, font=soundfont):
        return lambda notes: [fluidsynth, '-n', '-i', '-q', '-R', '0', '-C', '0', '-o', 'synth.polyphony=512',
                              '-r', str(OUTPUT_RATE), '-f', commands[interp], '-F', out, font, midi[notes]]

    configurations = {
        'ours, one layer': (ours('One', 512), sizes),
        'ours, 128-sample blocks': (ours('One', 128), [256]),
        'ours, 32-sample blocks': (ours('One', 32), [256]),
        'ours, two layers': (ours('Two', 512), [256]),
        'ours, streamed': (ours('Streamed', 512), [256]),
        'ours, filtered': (ours('Filtered', 512), [256]),
        'ours, filtered, 128-sample': (ours('Filtered', 128), [256]),
        'ours, filtered, 32-sample': (ours('Filtered', 32), [256]),
        'fluidsynth, linear': (theirs('linear'), sizes),
        'fluidsynth, default': (theirs('default'), sizes),
        'fluidsynth, linear, filtered': (theirs('linear', filtered_soundfont), [256]),
    }

    times = {}
    peak_kib = {}
    for round_ in range(args.rounds):
        for name, (command, counts) in configurations.items():
            for notes in [0] + counts:
                seconds, kib, output = run_measured(command(notes))
                times.setdefault((name, notes), []).append(seconds)
                peak_kib[(name, notes)] = max(peak_kib.get((name, notes), 0), kib)
                if round_ == 0 and notes == max(counts) and name.startswith('ours') and ('voices' in output.lower()):
                    for line in output.splitlines():
                        if 'voice' in line.lower():
                            print('  %s, %d notes: %s' % (name, notes, line.strip()))

    samples = HOLD_SECONDS * OUTPUT_RATE

    def ns(name, notes):
        busy = statistics.median(times[(name, notes)]) - statistics.median(times[(name, 0)])
        return max(busy, 0.0) * 1e9 / (notes * samples)

    print('CPU: %s; %d rounds, median CPU time less the silent run of each' % (cpu_model(), args.rounds))
    print('%-26s %8s %16s' % ('configuration', 'notes', 'ns/voice-sample'))
    for name, (_, counts) in configurations.items():
        for notes in counts:
            print('%-26s %8d %16.3f' % (name, notes, ns(name, notes)))

    def ratio(a, b):
        return a / b if b > 0 else float('nan')

    top = max(sizes)
    for block, name in ((32, 'ours, 32-sample blocks'), (128, 'ours, 128-sample blocks'), (512, 'ours, one layer')):
        print('peer ratio (one layer / fluidsynth linear), %d-sample blocks, %d notes: %.3f  (goal <= 0.333)'
              % (block, top, ratio(ns(name, top), ns('fluidsynth, linear', top))))
    for block, name in ((32, 'ours, filtered, 32-sample'), (128, 'ours, filtered, 128-sample'), (512, 'ours, filtered')):
        print('filtered peer ratio (2-pole filter / fluidsynth linear with its filter), %d-sample blocks, %d notes: %.3f  (goal <= 0.333)'
              % (block, top, ratio(ns(name, top), ns('fluidsynth, linear, filtered', top))))
    print('peer ratio (one layer / fluidsynth default), %d notes: %.3f'
          % (top, ratio(ns('ours, one layer', top), ns('fluidsynth, default', top))))
    print('two-layer ratio (two / one), %d notes: %.3f  (goal <= 1.6)'
          % (top, ratio(ns('ours, two layers', top), ns('ours, one layer', top))))
    # Whole processes: the loader's copying counts too. The audio thread's
    # share alone is StreamingBench's streamedCost.
    print('streamed ratio (streamed / in memory, whole process with the loader), %d notes: %.3f'
          % (top, ratio(ns('ours, streamed', top), ns('ours, one layer', top))))
    for name in ('ours, one layer', 'ours, streamed', 'fluidsynth, linear'):
        print('peak resident memory, %s, %d notes: %.1f MiB' % (name, top, peak_kib[(name, top)] / 1024.0))

    if args.work is None:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
