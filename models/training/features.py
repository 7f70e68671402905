"""The harmonic features the worker computes for a tile, in numpy, for the channels the note network reads,
and the network's input normalisation (the same as the generated graph's, ../tone_net.py).

Training only: the worker's own front end computes the features at run time; this copy follows the same
grid (22,050 Hz, hop 256, 690 frames, 264 bins of a third of a semitone, triangular harmonic bands, periodic
Hann windows, values (ln(energy + 1e-4) + 4.6) / 2.5), agreeing to float rounding.
"""

import math

import numpy as np

RATE = 22050
TILE = 176400
HOP = 256
FRAMES = 690
BINS = 264
MULTIPLIERS = (0.5, 1, 2, 3, 4, 5, 6, 7)
RESOLUTIONS = (4096, 1024, 512)
# The channels the network reads: every harmonic of the 4096-point resolution, the fundamental, second and
# third harmonic of the 1024-point one and the fundamental of the 512-point one (channel r x 8 + h).
CHANNELS = (0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 17)
FUNDAMENTAL = 1
SILENT = (math.log(1e-4) + 4.6) / 2.5

_BANKS = {}


def bank(n):
    """[n / 2 + 1, 8 x 264] band weights of one resolution."""
    if n in _BANKS:
        return _BANKS[n]
    width = RATE / n
    bins = np.arange(n // 2 + 1) * width
    weights = np.zeros((n // 2 + 1, 8 * BINS))
    for h, m in enumerate(MULTIPLIERS):
        for k in range(BINS):
            pitch = 21 + k // 3 + ((k % 3) - 1) / 3.0
            f = 440.0 * 2.0 ** ((pitch - 69) / 12.0) * m
            half = max(width, f * (2.0 ** (1.0 / 36.0) - 1.0))
            w = np.maximum(0.0, 1.0 - np.abs(bins - f) / half)
            total = w.sum()
            if f < RATE / 2 - width and total > 0:
                weights[:, h * BINS + k] = (w / max(total, 1e-12)).astype(np.float32)
    _BANKS[n] = weights
    return weights


def harmonic_features(tile):
    """tile: int16 [176400] -> float32 [len(CHANNELS), 690, 264]."""
    x = tile.astype(np.float64) / 32768.0
    out = np.empty((len(CHANNELS), FRAMES, BINS), np.float32)
    for r, n in enumerate(RESOLUTIONS):
        wanted = [i for i, c in enumerate(CHANNELS) if c // 8 == r]
        if not wanted:
            continue
        padded = np.concatenate([np.zeros(n // 2), x, np.zeros(n)])
        index = np.arange(FRAMES)[:, None] * HOP + np.arange(n)[None, :]
        window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n)
        magnitude = np.abs(np.fft.rfft(padded[index] * window, axis=1)) * (2.0 / window.sum())
        weights = bank(n)
        for i in wanted:
            h = CHANNELS[i] % 8
            energy = magnitude @ weights[:, h * BINS:(h + 1) * BINS]
            out[i] = (np.log(energy + 1e-4) + 4.6) / 2.5
    return out


# The normalisation: the magnitudes behind the features are scaled so that the tile's loudest fundamental
# band reads as a -6 dBFS sine's (feature level 1.47), with at most 60 dB of gain, then turned back into
# feature levels. The same gain for every channel keeps the harmonics' balance.
REFERENCE_LEVEL = 1.47
MOST_GAIN = 1.0e3
FLOOR = 1.0e-4


def magnitude_of(level):
    return np.maximum(np.exp(level * 2.5 - 4.6) - FLOOR, 0.0)


def normalise(features):
    """features [C, T, 264] (CHANNELS) -> the network input, the same shape."""
    magnitudes = magnitude_of(features.astype(np.float64))
    reference = math.exp(REFERENCE_LEVEL * 2.5 - 4.6) - FLOOR
    loudest = max(float(magnitudes[CHANNELS.index(FUNDAMENTAL)].max()), reference / MOST_GAIN)
    gain = reference / loudest
    return ((np.log(magnitudes * gain + FLOOR) + 4.6) / 2.5).astype(np.float32)


def targets(notes):
    """notes [(pitch, start, end)] -> onset, frame [690, 88] float32: frame e (time e x 256 / 22,050) holds a
    note from its onset frame to its end. The onset frame is the first at or after the start, so that the
    start lies within the frame before it (the maps' offset -0.5 places it in the middle); its neighbours
    count half."""
    onset = np.zeros((FRAMES, 88), np.float32)
    frame = np.zeros((FRAMES, 88), np.float32)
    rate = RATE / HOP
    for pitch, start, end in notes:
        key = int(pitch) - 21
        if not 0 <= key < 88:
            continue
        first = int(math.ceil(start * rate - 1e-9))
        last = max(first + 1, int(round(end * rate)))
        if first >= FRAMES:
            continue
        frame[first:min(last, FRAMES), key] = 1.0
        for e, value in ((first - 1, 0.5), (first + 1, 0.5), (first, 1.0)):
            if 0 <= e < FRAMES:
                onset[e, key] = max(onset[e, key], value)
    return onset, frame
