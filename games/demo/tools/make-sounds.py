#!/usr/bin/env python3
"""Synthesises the demo game's sounds into games/demo/src as Ogg Vorbis (through oggenc of
vorbis-tools): bgm.ogg, a quiet 16-second music box loop, and click.ogg, the button's click.
Run it after changing a sound; its output is committed so that the demo needs nothing but the
engine."""
import math
import os
import struct
import subprocess
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src")
RATE = 44100


def note(semitones_from_a4):
    return 440.0 * 2 ** (semitones_from_a4 / 12)


def bell(samples, start, frequency, seconds, volume):
    """Adds a soft bell: a sine with a quieter octave, struck and fading away."""
    begin = int(start * RATE)
    for i in range(int(seconds * RATE)):
        if begin + i >= len(samples):
            break
        t = i / RATE
        envelope = min(1.0, t / 0.01) * math.exp(-3.0 * t)
        value = math.sin(2 * math.pi * frequency * t) + 0.3 * math.sin(4 * math.pi * frequency * t)
        samples[begin + i] += volume * envelope * value


def write_ogg(name, samples, quality):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.8 / peak if peak > 0.8 else 1.0
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, name + ".wav")
        with wave.open(wav, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(b"".join(struct.pack("<h", int(32767 * s * scale)) for s in samples))
        subprocess.run(["oggenc", "--quiet", "-q", str(quality), "-o", os.path.join(OUT, name + ".ogg"), wav],
                       check=True)


def music():
    # Four bars of arpeggios over I-vi-IV-V in C major, two notes a second. The bells still
    # ringing at the end are folded back onto the start, so the loop has no seam.
    chords = [[-9, -5, -2, 3], [-12, -9, -5, 0], [-16, -12, -9, -4], [-14, -10, -7, -2]]
    length = int(16 * RATE)
    samples = [0.0] * (length + 4 * RATE)
    for bar, chord in enumerate(chords):
        for beat, semitones in enumerate(chord + chord[1:3][::-1] + [chord[0] + 12]):
            bell(samples, bar * 4 + beat * 0.5, note(semitones), 2.0, 0.25)
        bell(samples, bar * 4, note(chord[0] - 12), 3.5, 0.3)
    for i in range(length, len(samples)):
        samples[i - length] += samples[i]
    return samples[:length]


def click():
    samples = [0.0] * int(0.12 * RATE)
    bell(samples, 0.0, note(15), 0.12, 0.5)
    return samples


if __name__ == "__main__":
    write_ogg("bgm", music(), 2)
    write_ogg("click", click(), 3)
