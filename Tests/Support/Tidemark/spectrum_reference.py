#!/usr/bin/env python3
"""An independent reference for the voice engine's spectrum analyser.

Reads a JSON object {"samples": [...], "rate": r} from standard input (one
block whose length is a power of two) and writes {"rms": x, "spectrum": [...],
"binWidth": w}: the reading a fresh analyser gives for that block.

The block is multiplied by the periodic Blackman window
0.42 - 0.5 cos(2 pi j / N) + 0.08 cos(4 pi j / N), transformed with numpy's
real FFT and divided by N; the magnitudes of bins 0 to N/2 - 1 (the
imaginary part of bin 0 taken as 0) are halved once (a fresh analyser's
smoothing starts from zero), put on a decibel scale with a floor of 1e-12
and mapped so that -100 dB is 0 and -30 dB is 1.
"""
import json
import sys

import numpy as np


def main():
    request = json.load(sys.stdin)
    x = np.asarray(request["samples"], dtype=np.float64)
    rate = float(request["rate"])
    n = x.size
    j = np.arange(n)
    window = 0.42 - 0.5 * np.cos(2 * np.pi * j / n) + 0.08 * np.cos(4 * np.pi * j / n)
    bins = np.fft.rfft(x * window)[: n // 2] / n
    bins[0] = bins[0].real
    smoothed = 0.5 * np.abs(bins)
    db = 20 * np.log10(np.maximum(smoothed, 1e-12))
    spectrum = np.clip((db + 100) / 70, 0, 1)
    json.dump({"rms": float(np.sqrt(np.mean(x * x))), "spectrum": spectrum.tolist(), "binWidth": rate / n},
              sys.stdout)


if __name__ == "__main__":
    main()
