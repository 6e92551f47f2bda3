"""The file framing the benchmark scripts write their test material in:
RIFF chunks and the SoundFont 2 file around a font's sample data and its
preset, instrument and sample tables, and a format 0 MIDI file around a
track's events."""
import struct


def chunk(tag, payload):
    pad = b'\0' if len(payload) % 2 else b''
    return tag + struct.pack('<I', len(payload)) + payload + pad


def name20(text):
    return text.encode('ascii')[:19].ljust(20, b'\0')


def write_soundfont(path, name, smpl, pdta):
    """A SoundFont 2.01 file named `name`: smpl the 16-bit sample data, pdta
    the chunks of its preset, instrument and sample tables, in order."""
    info = chunk(b'ifil', struct.pack('<HH', 2, 1)) + chunk(b'isng', b'EMU8000\0') + chunk(b'INAM', name.encode('ascii') + b'\0')
    body = (b'sfbk' + chunk(b'LIST', b'INFO' + info) + chunk(b'LIST', b'sdta' + chunk(b'smpl', bytes(smpl)))
            + chunk(b'LIST', b'pdta' + pdta))
    with open(path, 'wb') as f:
        f.write(chunk(b'RIFF', body))


def variable_length(value):
    out = [value & 0x7f]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7f) | 0x80)
        value >>= 7
    return bytes(out)


def write_midi(path, events):
    """A format 0 file of one track, 480 ticks a beat: events are its
    delta-timed messages, the end of track excluded."""
    events += b'\0\xff\x2f\0'
    with open(path, 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(events)) + events)
