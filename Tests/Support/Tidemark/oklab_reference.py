#!/usr/bin/env python3
"""An independent OKLab reference for the voice engine's colour mixing.

Reads a JSON object {"rgb": [[r, g, b], ...], "lab": [[L, a, b], ...]} from
standard input (sRGB channels on 0..255) and writes
{"lab": [...], "rgb": [...]}: the OKLab coordinates of every sRGB colour and
the sRGB colour of every OKLab point.

The forward transform uses the published matrices; the way back inverts those
matrices numerically instead of using the published inverse constants, so
the two directions are checked against each other as well as against the
engine. Going back, each linear channel is limited to at most 1, and a
negative (or not-a-number) one becomes 0, before it is encoded.
"""
import json
import sys

import numpy as np

M1 = np.array([
    [0.4122214708, 0.5363325363, 0.0514459929],
    [0.2119034982, 0.6806995451, 0.1073969566],
    [0.0883024619, 0.2817188376, 0.6299787005],
])
M2 = np.array([
    [0.2104542553, 0.7936177850, -0.0040720468],
    [1.9779984951, -2.4285922050, 0.4505937099],
    [0.0259040371, 0.7827717662, -0.8086757660],
])


def to_linear(srgb):
    x = srgb / 255.0
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def to_srgb(linear):
    x = np.minimum(linear, 1.0)
    x = np.where(x >= 0, x, 0.0)
    encoded = np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)
    return encoded * 255.0


def oklab(rgb):
    lms = to_linear(rgb) @ M1.T
    return np.cbrt(lms) @ M2.T


def srgb(lab):
    lms = (lab @ np.linalg.inv(M2).T) ** 3
    return to_srgb(lms @ np.linalg.inv(M1).T)


def main():
    request = json.load(sys.stdin)
    rgb = np.array(request.get("rgb", []), dtype=np.float64).reshape(-1, 3)
    lab = np.array(request.get("lab", []), dtype=np.float64).reshape(-1, 3)
    json.dump({"lab": oklab(rgb).tolist(), "rgb": srgb(lab).tolist()}, sys.stdout)


if __name__ == "__main__":
    main()
