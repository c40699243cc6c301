"""The hold keys' chime tone, computed independently with numpy.

Usage: chime_reference.py <frequency> <duration> <gain> [rate]

Writes the tone's samples to standard output as little-endian 32-bit floats:
a fundamental with its octave at a quarter of its level (normalised by
1.25), its pitch starting 35 % high and gliding down with a time constant of
half the amplitude's, an exponential decay with a time constant of 0.28 of
the duration, and a linear attack over the first 3 ms (at least one frame).
Everything is computed in float64; the product of tone and envelope is
rounded to float32 and then multiplied by the gain in float32.
"""
import sys

import numpy as np


def chime(frequency, duration, gain, rate=44100):
    frames = int(np.floor(duration * rate))
    if frames <= 0:
        return np.zeros(0, dtype=np.float32)
    i = np.arange(frames, dtype=np.float64)
    x = i / rate
    attack_frames = max(1.0, np.trunc(rate * 0.003))
    tau = duration * 0.28
    glide = tau * 0.5
    attack = np.where(i < attack_frames, i / attack_frames, 1.0)
    envelope = np.exp(-x / tau) * attack
    omega = 2.0 * np.pi * frequency * (1.0 + 0.35 * np.exp(-x / glide))
    tone = (np.sin(omega * x) + 0.25 * np.sin(2.0 * omega * x)) / 1.25
    return np.float32(gain) * (tone * envelope).astype(np.float32)


if __name__ == "__main__":
    frequency, duration, gain = (float(value) for value in sys.argv[1:4])
    rate = int(sys.argv[4]) if len(sys.argv) > 4 else 44100
    sys.stdout.buffer.write(chime(frequency, duration, gain, rate).astype("<f4").tobytes())
