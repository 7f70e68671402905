#!/usr/bin/python3
"""Writes the note network's training and evaluation corpus from a seed: MIDI pieces generated here, rendered
with the MuseScore General sound font through fluidsynth and with voices synthesized here, then room sound,
level, tone and noise. Nothing else goes in: no other sound font, no recordings, no data set.

    corpus.py OUTPUT_FOLDER [--seed N] [--pieces N] [--split train|heldout|tones|more|moreheld|rooms|roomsheld|
              bands|bandsheld] [--jobs N]

Each piece is one 8-second tile at 22,050 Hz. OUTPUT_FOLDER gets, per piece, NAME.wav (16-bit mono),
NAME.notes (one played note a line: pitch, start and end in seconds) and, in index.tsv, what the piece is
(kind, voices, room, level, noise). The split decides which programs and voices a piece may use: the held-out
families and voices never appear in "train" (see HELD_OUT_*), and "heldout" uses only them, so an evaluation
on "heldout" measures timbres the network never heard. "tones" holds plain synthesized tones only; "more" (and
its held-out twin "moreheld") long held and plain tones over all 88 keys, bass lines of the bass programs,
monophonic leads, sung lines, repeated notes, drums and noise alone, and lossy round trips (MP3 and Vorbis
through sox, the codec's delay taken off); "rooms" (and "roomsheld") the same music dry and in rooms of every
size, sung lines of singers of their own, and loops of one drum; "bands" (and "bandsheld") the same way for
bands of a lead, chords and a bass, half of them with a drum kit. Every piece follows from (seed, index, split)
alone.
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from scipy import signal

RATE = 22050
SECONDS = 8.0
LENGTH = int(RATE * SECONDS)
SOUND_FONT = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"
FLUIDSYNTH = "/usr/bin/fluidsynth"

# General MIDI program families (eight programs each). Chromatic percussion and the reeds are held out whole;
# of every other family one program is held out as well, so that the evaluation hears both unseen families
# and unseen members of known ones.
HELD_OUT_FAMILIES = {1, 8}
HELD_OUT_PROGRAMS = {3, 29, 22, 34, 45, 52, 61, 78, 84, 92, 101, 107, 115}
# Families with no pitch worth transcribing as notes here (sound effects) are not used at all.
UNUSED_FAMILIES = {15}
SYNTH_VOICES = ("piano", "pluck", "bowed", "organ", "saw", "square", "sung", "sung_low", "bell")
HELD_OUT_VOICES = {"square", "bell"}
# The "tones" split: plain synthesized tones only (sines, and harmonic tones of one to eight partials falling
# as 1/k), the kind of sound the worker's own tests are written with.
TONE_VOICES = ("sine", "harmonic")


# The "more" split (training) and "moreheld" (its held-out twin, the held-out programs and voices): the
# material the first corpus lacked, long held and plain tones over all 88 keys, low bass lines of the bass
# programs, monophonic leads and sung lines, repeated notes, drums and noise alone, and lossy round trips.
MORE_SPLITS = ("more", "moreheld")
BASS_PROGRAMS = range(32, 40)


def held_side(split):
    return split in ("heldout", "moreheld")


def programs_of(split):
    if split == "tones":
        return []
    result = []
    for program in range(128):
        family = program // 8
        if family in UNUSED_FAMILIES:
            continue
        held = family in HELD_OUT_FAMILIES or program in HELD_OUT_PROGRAMS
        if held == held_side(split):
            result.append(program)
    return result


def voices_of(split):
    if split == "tones":
        return list(TONE_VOICES)
    voices = [v for v in SYNTH_VOICES if (v in HELD_OUT_VOICES) == held_side(split)]
    return voices + list(TONE_VOICES) if split in MORE_SPLITS else voices


# ---------------------------------------------------------------------------------------------------------
# Note material. A note is (pitch, start, end, velocity 0-1).

SCALES = ([0, 2, 4, 5, 7, 9, 11], [0, 2, 3, 5, 7, 8, 10], [0, 2, 4, 7, 9], [0, 3, 5, 7, 10])
PROGRESSIONS = ([0, 5, 3, 4], [0, 3, 4, 0], [5, 3, 0, 4], [0, 4, 5, 3], [1, 4, 0, 0])


class Material:
    def __init__(self, rng):
        self.rng = rng
        self.key = int(rng.integers(0, 12))
        self.scale = SCALES[int(rng.integers(0, len(SCALES)))]
        self.beat = float(rng.uniform(0.3, 0.7))

    def degree_pitch(self, degree, octave_base):
        octave, step = divmod(degree, len(self.scale))
        return octave_base + self.key + 12 * octave + self.scale[step]

    def rhythm(self, start, end, shortest=0.5, longest=3.0, rests=0.15):
        """(onset, duration) pairs in seconds filling start..end, with rests."""
        t, result = start, []
        lengths = [x for x in (0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0) if shortest <= x <= longest]
        while t < end - 0.1:
            d = lengths[int(self.rng.integers(0, len(lengths)))] * self.beat
            if self.rng.random() >= rests:
                result.append((t, min(d, end - t)))
            t += d
        return result

    def melody(self, start, end, low, high, legato=0.9, shortest=0.5):
        span = max(1, int((high - low) * len(self.scale) / 12))
        degree = int(self.rng.integers(0, span))
        notes = []
        for onset, duration in self.rhythm(start, end, shortest=shortest):
            degree = int(np.clip(degree + self.rng.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3]), 0, span))
            pitch = self.degree_pitch(degree, low)
            if low <= pitch <= high:
                notes.append((pitch, onset, onset + duration * legato, float(self.rng.uniform(0.4, 1.0))))
        return notes

    def chord_roots(self, count):
        progression = PROGRESSIONS[int(self.rng.integers(0, len(PROGRESSIONS)))]
        return [progression[i % len(progression)] for i in range(count)]

    def chord(self, degree, base, size=3, inversion=0):
        pitches = [self.degree_pitch(degree + 2 * i, base) for i in range(size)]
        for i in range(inversion % size):
            pitches[i] += 12
        return sorted(pitches)

    def chords(self, start, end, base, arpeggio=False, size=3):
        bar = 4 * self.beat * float(self.rng.choice([0.5, 1.0]))
        count = int(math.ceil((end - start) / bar))
        notes = []
        for i, root in enumerate(self.chord_roots(count)):
            t0 = start + i * bar
            if t0 >= end - 0.2:
                break
            pitches = self.chord(root, base, size, int(self.rng.integers(0, 3)))
            velocity = float(self.rng.uniform(0.35, 0.9))
            if arpeggio:
                step = bar / (2 * size)
                for j in range(2 * size):
                    p = pitches[j % size] + (12 if j >= size and self.rng.random() < 0.5 else 0)
                    s = t0 + j * step
                    if s < end - 0.1:
                        notes.append((p, s, min(end, s + step * float(self.rng.uniform(0.8, 2.5))), velocity))
            else:
                for p in pitches:
                    notes.append((p, t0, min(end, t0 + bar * 0.95), velocity))
        return notes

    def bass(self, start, end):
        bar = 4 * self.beat
        notes = []
        for i, root in enumerate(self.chord_roots(int(math.ceil((end - start) / bar)))):
            pitch = self.degree_pitch(root, 28 + (0 if self.rng.random() < 0.6 else 12))
            for onset, duration in self.rhythm(start + i * bar, min(end, start + (i + 1) * bar), 0.5, 2.0, 0.1):
                shift = 7 if self.rng.random() < 0.2 else 0
                notes.append((pitch + shift, onset, onset + duration * 0.85, float(self.rng.uniform(0.5, 1.0))))
        return notes

    def repeated(self, start, end, low, high):
        pitch = int(self.rng.integers(low, high + 1))
        step = self.beat * float(self.rng.choice([0.25, 0.5, 1.0]))
        notes, t = [], start
        while t < end - step:
            notes.append((pitch, t, t + step * float(self.rng.uniform(0.5, 0.95)), float(self.rng.uniform(0.4, 1.0))))
            t += step
            if self.rng.random() < 0.15:
                pitch = int(np.clip(pitch + self.rng.choice([-5, -2, 2, 5]), low, high))
        return notes


    def held(self, start, end, low=21, high=108):
        """Long notes, one or two at a time, anywhere on the keyboard, with gaps between them."""
        notes, t = [], start
        while t < end - 0.3:
            length = float(self.rng.uniform(0.3, 3.5))
            for _ in range(1 if self.rng.random() < 0.7 else 2):
                notes.append((int(self.rng.integers(low, high + 1)), t, min(end, t + length),
                              float(self.rng.uniform(0.4, 1.0))))
            t += length + float(self.rng.uniform(0.05, 0.8))
        return notes


def drums(rng, start, end):
    """General MIDI drum notes (channel 10): kick, snare, hats, toms, cymbals."""
    beat = float(rng.uniform(0.25, 0.5))
    notes, t, i = [], start, 0
    while t < end:
        if i % 4 == 0 or rng.random() < 0.15:
            notes.append((36, t, t + 0.1, float(rng.uniform(0.6, 1.0))))
        if i % 4 == 2:
            notes.append((int(rng.choice([38, 40])), t, t + 0.1, float(rng.uniform(0.6, 1.0))))
        if rng.random() < 0.8:
            notes.append((int(rng.choice([42, 42, 44, 46])), t, t + 0.05, float(rng.uniform(0.3, 0.8))))
        if rng.random() < 0.06:
            notes.append((int(rng.choice([41, 43, 45, 47, 48, 50])), t, t + 0.2, float(rng.uniform(0.5, 1.0))))
        if rng.random() < 0.04:
            notes.append((int(rng.choice([49, 51, 57])), t, t + 0.5, float(rng.uniform(0.5, 1.0))))
        t += beat
        i += 1
    return notes


# ---------------------------------------------------------------------------------------------------------
# MIDI files and fluidsynth.

def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


def midi_bytes(parts):
    """parts: list of (channel, program, notes); channel 9 is the drum channel. 480 ticks per quarter at 120
    BPM, so 960 ticks a second."""
    tracks = []
    for channel, program, notes in parts:
        events = []
        for pitch, start, end, velocity in notes:
            v = int(np.clip(round(velocity * 127), 1, 127))
            events.append((int(round(start * 960)), 1, bytes([0x90 | channel, pitch, v])))
            events.append((int(round(max(end, start + 0.02) * 960)), 0, bytes([0x80 | channel, pitch, 0])))
        events.sort(key=lambda e: (e[0], e[1]))
        data = variable_length(0) + bytes([0xC0 | channel, program])
        last = 0
        for tick, _, message in events:
            data += variable_length(tick - last) + message
            last = tick
        data += variable_length(0) + b"\xff\x2f\x00"
        tracks.append(b"MTrk" + struct.pack(">I", len(data)) + data)
    tempo = variable_length(0) + b"\xff\x51\x03\x07\xa1\x20" + variable_length(0) + b"\xff\x2f\x00"
    tracks.insert(0, b"MTrk" + struct.pack(">I", len(tempo)) + tempo)
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), 480) + b"".join(tracks)


def render_midi(parts):
    with tempfile.TemporaryDirectory() as folder:
        midi_path, wav_path = os.path.join(folder, "p.mid"), os.path.join(folder, "p.raw")
        with open(midi_path, "wb") as file:
            file.write(midi_bytes(parts))
        subprocess.run([FLUIDSYNTH, "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r", str(RATE), "-T", "raw",
                        "-O", "float", "-F", wav_path, SOUND_FONT, midi_path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        audio = np.fromfile(wav_path, np.float32).reshape(-1, 2).mean(axis=1)
    out = np.zeros(LENGTH, np.float64)
    out[:min(LENGTH, len(audio))] = audio[:LENGTH]
    return out


# ---------------------------------------------------------------------------------------------------------
# Voices synthesized here.

def hz(pitch):
    return 440.0 * 2.0 ** ((pitch - 69.0) / 12.0)


def envelope(n, attack, decay, sustain, release_at, release):
    t = np.arange(n) / RATE
    env = np.where(t < attack, t / max(attack, 1e-4), sustain + (1 - sustain) * np.exp(-(t - attack) / decay))
    env = np.where(t > release_at, env * np.exp(-(t - release_at) / release), env)
    return env


FORMANTS = {"a": (800, 1150, 2900), "e": (400, 1700, 2600), "i": (300, 2200, 3000), "o": (450, 800, 2830),
            "u": (325, 700, 2530)}


def pitch_track(rng, notes, n, vibrato, glide, depth=(0.25, 0.5), rate=(5.0, 6.5)):
    """Per-sample pitch of a monophonic line: each note's pitch, glides centred on touching boundaries,
    vibrato that sets in after the onset; NaN where no note sounds."""
    track = np.full(n, np.nan)
    for i, (pitch, start, end, _) in enumerate(notes):
        a, b = int(start * RATE), min(n, int(end * RATE) + int(0.06 * RATE))
        if a >= n:
            continue
        track[a:b] = pitch
    if glide:
        for (p0, _, e0, _), (p1, s1, _, _) in zip(notes, notes[1:]):
            if abs(s1 - e0) < 0.08 and p0 != p1:
                centre, half = int(s1 * RATE), int(0.04 * RATE)
                lo, hi = max(0, centre - half), min(n, centre + half)
                track[lo:hi] = np.linspace(p0, p1, hi - lo)
    if vibrato:
        t = np.arange(n) / RATE
        size = float(rng.uniform(*depth))
        track = track + size * np.sin(2 * np.pi * float(rng.uniform(*rate)) * t) * np.clip(
            (t % 2.0) / 0.3, 0, 1)
    return track


def synth_line(rng, voice, notes):
    out = np.zeros(LENGTH)
    if voice in ("sung", "sung_low"):
        return synth_sung(rng, notes)
    for pitch, start, end, velocity in notes:
        a = int(start * RATE)
        if a >= LENGTH:
            continue
        dur = end - start
        tail = {"piano": 1.2, "pluck": 1.0, "bell": 1.5}.get(voice, 0.12)
        if voice in TONE_VOICES:
            tail = float(rng.choice([0.0, 0.01, 0.3]))
        n = min(LENGTH - a, int((dur + tail) * RATE))
        t = np.arange(n) / RATE
        f0 = hz(pitch) * (1 + float(rng.normal(0, 0.001)))
        tone = np.zeros(n)
        if voice == "piano":
            for k in range(1, 16):
                fk = f0 * k * math.sqrt(1 + 0.0004 * k * k)
                if fk > RATE / 2 - 500:
                    break
                tone += (1.0 / k ** 1.2) * np.sin(2 * np.pi * fk * t) * np.exp(-t * (0.8 + 0.4 * k) * (f0 / 300) ** 0.3)
            tone *= envelope(n, 0.003, 10, 1, dur, 0.08)
            tone[:200] += rng.normal(0, 0.05, min(200, n))
        elif voice == "pluck":
            # A plucked string: a burst of noise circulating in a delay line that averages neighbours.
            period = max(2, int(round(RATE / f0)))
            burst = np.zeros(n)
            burst[:period] = rng.uniform(-1, 1, min(period, n))
            feedback = np.zeros(period + 2)
            feedback[0], feedback[period], feedback[period + 1] = 1.0, -0.498, -0.498
            tone = signal.lfilter([1.0], feedback, burst)
            tone *= envelope(n, 0.001, 10, 1, dur, 0.05)
        elif voice == "bowed":
            vib = 1 + 0.004 * np.sin(2 * np.pi * 5.5 * t) * np.clip(t / 0.4, 0, 1)
            phase = 2 * np.pi * f0 * np.cumsum(vib) / RATE
            for k in range(1, 20):
                if f0 * k > RATE / 2 - 500:
                    break
                tone += (1.0 / k) * np.sin(k * phase)
            tone *= envelope(n, float(rng.uniform(0.05, 0.2)), 1, 1, dur, 0.1)
        elif voice == "organ":
            for k, g in ((0.5, 0.5), (1, 1), (2, 0.7), (3, 0.4), (4, 0.5), (6, 0.3), (8, 0.3)):
                if f0 * k < RATE / 2 - 500:
                    tone += g * np.sin(2 * np.pi * f0 * k * t)
            tone *= envelope(n, 0.01, 1, 1, dur, 0.03)
        elif voice in ("saw", "square"):
            for k in range(1, 40):
                if f0 * k > RATE / 2 - 500:
                    break
                if voice == "square" and k % 2 == 0:
                    continue
                tone += (1.0 / k) * np.sin(2 * np.pi * f0 * k * t)
            tone *= envelope(n, 0.005, 0.3, 0.7, dur, 0.05)
        elif voice in TONE_VOICES:
            partials = 1 if voice == "sine" else int(rng.integers(2, 9))
            for k in range(1, partials + 1):
                if f0 * k < RATE / 2 - 500:
                    tone += np.sin(2 * np.pi * f0 * k * t) / k
            swell = float(rng.choice([0.005, 0.005, 0.05, 0.25]))
            tone *= envelope(n, swell, float(rng.choice([0.3, 2.0, 100.0])), float(rng.choice([0.3, 1.0])), dur,
                             0.01)
        elif voice == "bell":
            for ratio, g, d in ((1, 1, 1.5), (2.0, 0.6, 1.0), (2.76, 0.4, 0.6), (5.4, 0.25, 0.3), (8.9, 0.1, 0.2)):
                if f0 * ratio < RATE / 2 - 500:
                    tone += g * np.sin(2 * np.pi * f0 * ratio * t) * np.exp(-t / d)
            tone *= envelope(n, 0.001, 10, 1, dur, 0.3)
        out[a:a + n] += velocity * tone
    return out


def glottal_source(rng, track, slope, breath):
    """track (pitch per sample, NaN where silent) -> a glottal pulse train whose partials fall off as
    1 / k ** slope, with breath noise of standard deviation breath where it is voiced."""
    sounding = ~np.isnan(track)
    f = hz(np.where(sounding, track, 60.0))
    phase = np.cumsum(2 * np.pi * f / RATE)
    source = np.zeros(LENGTH)
    for k in range(1, 40):
        source += np.where(f * k < RATE / 2 - 300, np.sin(k * phase) / k ** slope, 0.0)
    voiced = signal.lfilter(np.ones(64) / 64, [1], sounding.astype(float))
    return source * voiced + rng.normal(0, breath, LENGTH) * voiced


def note_levels(notes):
    """The level a sung line's notes give each sample: each note's velocity while it is held and 60 ms more,
    smoothed over 200 samples so that a note neither starts nor ends with a click."""
    levels = np.zeros(LENGTH)
    for _, start, end, velocity in notes:
        levels[int(start * RATE):int(end * RATE) + int(0.06 * RATE)] = velocity
    return signal.lfilter(np.ones(200) / 200, [1], levels)


def synth_sung(rng, notes):
    """A sung-like line: a glottal pulse train shaped by a vowel's formants, vibrato, glides and breath."""
    track = pitch_track(rng, notes, LENGTH, vibrato=True, glide=True)
    source = glottal_source(rng, track, 0.8, 0.02)
    vowel = FORMANTS[list(FORMANTS)[int(rng.integers(0, len(FORMANTS)))]]
    out = np.zeros(LENGTH)
    for i, formant in enumerate(vowel):
        b, a = signal.iirpeak(formant, 6.0, fs=RATE)
        out += signal.lfilter(b, a, source) / (i + 1)
    return out * note_levels(notes)


# Vowels of the singers of the room splits' held-out side: the training side sings FORMANTS.
HELD_OUT_FORMANTS = {"ae": (660, 1720, 2410), "aw": (570, 840, 2410), "er": (490, 1350, 1690),
                     "uh": (520, 1190, 2390)}


def synth_singer(rng, notes, vowels):
    """A sung line of a singer drawn from wide ranges: formants moved by a vocal tract 15 % shorter to 20 %
    longer, their widths, a steeper or flatter glottal source, vibrato 0.15-0.8 semitones at 4.5-7 Hz, breath,
    and a vowel that turns into a second one along the line."""
    track = pitch_track(rng, notes, LENGTH, vibrato=True, glide=True,
                        depth=(0.15, 0.8), rate=(4.5, 7.0))
    slope = float(rng.uniform(0.6, 1.3))
    source = glottal_source(rng, track, slope, float(rng.uniform(0.01, 0.06)))
    names = list(vowels)
    first, second = (vowels[names[int(rng.integers(0, len(names)))]] for _ in range(2))
    scale = float(rng.uniform(0.85, 1.2))
    q = float(rng.uniform(4.0, 10.0))
    # The share of the second vowel: a slow swing between the two.
    share = 0.5 - 0.5 * np.cos(2 * np.pi * float(rng.uniform(0.05, 0.4)) * np.arange(LENGTH) / RATE
                              + float(rng.uniform(0, 2 * np.pi)))
    out = np.zeros(LENGTH)
    for vowel, weight in ((first, 1 - share), (second, share)):
        for i, formant in enumerate(vowel):
            b, a = signal.iirpeak(min(formant * scale, RATE / 2 - 500), q, fs=RATE)
            out += weight * signal.lfilter(b, a, source) / (i + 1)
    return out * note_levels(notes)


# ---------------------------------------------------------------------------------------------------------
# Pieces.

def piece_parts(rng, split, kind):
    """-> (sources, notes): sources a list of ("gm", channel, program, notes) or ("voice", name, notes);
    notes the pitched notes that sound."""
    m = Material(rng)
    programs, voices = programs_of(split), voices_of(split)
    start = float(rng.uniform(0.0, 1.0))
    end = SECONDS - float(rng.uniform(0.0, 1.2))

    def source(notes, low_voice=False):
        if programs and rng.random() < 0.6:
            return ("gm", None, int(rng.choice(programs)), notes)
        choices = [v for v in voices if not low_voice or v not in ("sung", "bell")]
        return ("voice", str(rng.choice(choices or voices)), notes)

    sources = []
    if kind == "melody":
        sources.append(source(m.melody(start, end, 55, 84, legato=float(rng.uniform(0.6, 1.0)))))
    elif kind == "fast":
        sources.append(source(m.melody(start, end, 55, 88, legato=0.8, shortest=0.25)))
    elif kind == "low_melody":
        sources.append(source(m.melody(start, end, 36, 60), low_voice=True))
    elif kind == "chords":
        sources.append(source(m.chords(start, end, int(rng.integers(48, 62)), size=int(rng.choice([3, 3, 4])))))
    elif kind == "arpeggio":
        sources.append(source(m.chords(start, end, int(rng.integers(45, 62)), arpeggio=True)))
    elif kind == "repeated":
        sources.append(source(m.repeated(start, end, 28, 100) if split in MORE_SPLITS else m.repeated(start, end, 45, 84)))
    elif kind == "bass":
        sources.append(source(m.bass(start, end), low_voice=True))
    elif kind == "sung":
        voice = "sung" if "sung" in voices else str(rng.choice(voices))
        low = rng.random() < 0.4
        sources.append(("voice", voice, m.melody(start, end, 48 if low else 57, 67 if low else 79, legato=1.0)))
    elif kind in ("mix", "band3"):
        lead = m.melody(start, end, 62, 84, legato=0.95)
        if "sung" in voices and rng.random() < 0.4:
            sources.append(("voice", "sung", lead))
        else:
            sources.append(source(lead))
        sources.append(source(m.chords(start, end, int(rng.integers(50, 60)))))
        sources.append(source(m.bass(start, end), low_voice=True))
    elif kind == "pause":
        first = m.melody(start, 3.0, 55, 80)
        second = m.chords(5.0, end, 52) if rng.random() < 0.5 else m.melody(5.0, end, 55, 80)
        sources.append(source(first))
        sources.append(source(second))
    elif kind in ("held", "outer", "tone_chords"):
        # Plain tones, the voices made here and keyboard-like programs (the only ones that reach the outer keys).
        keyboard = [p for p in programs if p < 16]

        def plain(notes):
            if keyboard and rng.random() < 0.35:
                return ("gm", None, int(rng.choice(keyboard)), notes)
            pool = list(TONE_VOICES) * 3 + [v for v in voices if v not in TONE_VOICES and v not in ("sung", "sung_low")]
            return ("voice", str(rng.choice(pool)), notes)
        if kind == "held":
            sources.append(plain(m.held(start, end)))
        elif kind == "outer":
            low = rng.random() < 0.5
            sources.append(plain(m.melody(start, end, 21 if low else 84, 47 if low else 108,
                                          legato=float(rng.uniform(0.6, 1.0)))))
        else:
            sources.append(plain(m.chords(start, end, int(rng.integers(28, 80)), size=int(rng.choice([2, 3, 4])))))
    elif kind == "gm_bass":
        basses = [p for p in programs if p in BASS_PROGRAMS]
        line = m.bass(start, end) if rng.random() < 0.5 else m.melody(start, end, 28, 52, legato=0.85)
        if basses and rng.random() < 0.7:
            sources.append(("gm", None, int(rng.choice(basses)), line))
        else:
            sources.append(source(line, low_voice=True))
    elif kind == "lead":
        sources.append(source(m.melody(start, end, 48, 96, legato=float(rng.uniform(0.6, 1.0)),
                                       shortest=float(rng.choice([0.25, 0.5])))))
    if kind in ("drums", "band", "band3", "drums_noise") or (
            kind in ("melody", "bass", "mix", "chords", "gm_bass", "lead") and rng.random() < 0.25):
        sources.append(("drums", drums(rng, 0.0, SECONDS)))
    if kind == "band":
        sources.append(source(m.melody(start, end, 60, 82)))
        sources.append(source(m.bass(start, end), low_voice=True))
    notes = [n for s in sources if s[0] != "drums" for n in s[-1] if 21 <= n[0] <= 108]
    return sources, notes


MORE_KINDS = {"held": 6, "outer": 4, "gm_bass": 4, "lead": 4, "sung": 3, "repeated": 3, "tone_chords": 1, "mix": 2,
              "drums": 2, "drums_noise": 2, "silence": 1}
KINDS = {"melody": 6, "fast": 2, "low_melody": 2, "chords": 4, "arpeggio": 3, "repeated": 2, "bass": 3, "sung": 4,
         "mix": 5, "pause": 2, "band": 3, "drums": 1, "silence": 1}


def room_response(rng):
    """An impulse response: a direct sound, a few early reflections and an exponentially decaying diffuse
    tail whose high frequencies die sooner."""
    rt60 = float(rng.uniform(0.2, 1.8))
    n = int(rt60 * RATE)
    t = np.arange(n) / RATE
    tail = rng.normal(0, 1, n) * np.exp(-6.9 * t / rt60)
    b, a = signal.butter(1, float(rng.uniform(2000, 8000)), fs=RATE)
    tail = signal.lfilter(b, a, tail)
    tail[:int(0.005 * RATE)] = 0
    ir = tail * float(rng.uniform(0.02, 0.08))
    ir[0] = 1.0
    for _ in range(5):
        ir[int(rng.uniform(0.003, 0.04) * RATE)] += float(rng.uniform(-0.5, 0.5))
    return ir


def noise(rng, n, colour):
    white = rng.normal(0, 1, n)
    if colour == "pink":
        b = [0.049922035, -0.095993537, 0.050612699, -0.004408786]
        a = [1, -2.494956002, 2.017265875, -0.522189400]
        white = signal.lfilter(b, a, white)
    return white / (np.sqrt(np.mean(white ** 2)) + 1e-12)


def make_piece(task):
    seed, index, split = task
    rng = np.random.default_rng([seed, index, ("train", "heldout", "tones", "more", "moreheld").index(split)])
    kinds = [k for k, w in (MORE_KINDS if split in MORE_SPLITS else KINDS).items() for _ in range(w)]
    kind = kinds[int(rng.integers(0, len(kinds)))]
    if split == "heldout" and index % 10 in (8, 9):
        kind = "drums" if index % 10 == 8 else "silence"
    audio = np.zeros(LENGTH)
    notes, names = [], []
    if kind != "silence":
        sources, notes = piece_parts(rng, split, kind)
        audio, names = render_sources(rng, sources)
    room = "dry"
    if kind != "silence" and rng.random() < 0.4:
        audio = signal.fftconvolve(audio, room_response(rng))[:LENGTH]
        room = "room"
    if rng.random() < 0.3:
        b, a = signal.butter(2, float(rng.uniform(1500, 8000)), fs=RATE)
        audio = signal.lfilter(b, a, audio)
    if rng.random() < 0.2:
        b, a = signal.butter(2, float(rng.uniform(60, 300)), btype="high", fs=RATE)
        audio = signal.lfilter(b, a, audio)
    peak_db = float(rng.uniform(-40.0, -1.0))
    audio = audio / (np.max(np.abs(audio)) + 1e-12) * 10 ** (peak_db / 20) if kind != "silence" else audio
    noise_db = "none"
    if kind in ("silence", "drums_noise") or rng.random() < 0.5:
        level = float(rng.uniform(-80.0, -40.0))
        audio = audio + noise(rng, LENGTH, str(rng.choice(["white", "pink"]))) * 10 ** (level / 20)
        noise_db = "%.0f" % level
        if kind != "silence" and rng.random() < 0.3:
            # Hiss alone before or after the music.
            cut = int(float(rng.uniform(1.0, 3.0)) * RATE)
            if rng.random() < 0.5:
                # A note still sounding when the hiss gives way is heard from there.
                audio[:cut] = noise(rng, cut, "white") * 10 ** (level / 20)
                edge = cut / RATE
                notes = [(p, max(s, edge), e, v) for p, s, e, v in notes if e > edge]
            else:
                # The hiss cuts off every note still sounding.
                audio[-cut:] = noise(rng, cut, "pink") * 10 ** (level / 20)
                edge = (LENGTH - cut) / RATE
                notes = [(p, s, min(e, edge), v) for p, s, e, v in notes if s < edge]
    samples = np.clip(np.round(audio * 32768), -32768, 32767).astype(np.int16)
    if split in MORE_SPLITS and rng.random() < 0.3:
        codec = str(rng.choice(["mp3", "ogg"]))
        samples = lossy(samples, codec, int(rng.choice([64, 96, 128, 192])))
        room += "+" + codec
    name = "%s-%05d" % (split, index)
    return name, samples, notes, (kind, "+".join(names) or "-", room, "%.0f" % peak_db, noise_db)


# The "rooms" split (training) and "roomsheld" (its held-out twin): pieces in pairs, the same music dry (even
# index) and in a room (odd index) of a wider kind than room_response's: longer tails, more early reflections,
# tails whose highs die sooner, any balance of wet and dry, and chorus or detune before the room. The notes are
# the dry ones: a note ends where it is released, not where its tail fades, and repeated notes stay apart.
# Sung lines of singers of their own, repeated notes, leads, and loops of one drum (a tom, an open hat, a
# cymbal) with no notes at all.
ROOM_SPLITS = ("rooms", "roomsheld", "bands", "bandsheld")
# "bands" and "bandsheld" are twins of the same form for bands: a lead, chords and a bass, with a General MIDI
# kit in half of them, dry and in rooms, where the drums' strokes and the chords' partials meet the notes.
BAND_KINDS = {"band3": 6, "mix": 5, "repeated": 2, "chords": 1}
ROOM_KINDS = {"melody": 3, "lead": 3, "sung": 5, "repeated": 4, "chords": 2, "arpeggio": 2, "mix": 2, "bass": 2,
              "held": 1, "pause": 1, "drum_loop": 4}
ONE_DRUMS = (41, 43, 45, 47, 48, 50, 46, 49, 57, 51, 59, 53, 52, 55)


def wide_room_response(rng):
    """A room of any size: a pre-delay, 4-14 early reflections, a diffuse tail in two bands (the highs dying
    sooner) at a wet-to-dry energy ratio from -10 to +6 dB."""
    rt60 = float(rng.uniform(0.3, 3.0))
    n = min(LENGTH, int(1.2 * rt60 * RATE))
    t = np.arange(n) / RATE
    split_hz = float(rng.uniform(1000, 5000))
    low_b, low_a = signal.butter(2, split_hz, fs=RATE)
    high_b, high_a = signal.butter(2, split_hz, btype="high", fs=RATE)
    high_rt = rt60 * float(rng.uniform(0.35, 0.9))
    tail = (signal.lfilter(low_b, low_a, rng.normal(0, 1, n)) * np.exp(-6.9 * t / rt60)
            + signal.lfilter(high_b, high_a, rng.normal(0, 1, n)) * np.exp(-6.9 * t / high_rt)
            * float(rng.uniform(0.3, 1.0)))
    predelay = int(float(rng.uniform(0.005, 0.04)) * RATE)
    tail[:predelay] = 0
    ratio_db = float(rng.uniform(-10.0, 6.0))
    tail *= math.sqrt(10 ** (ratio_db / 10) / (np.sum(tail ** 2) + 1e-12))
    ir = tail
    ir[0] += 1.0
    for _ in range(int(rng.integers(4, 15))):
        at = float(rng.uniform(0.002, 0.08))
        ir[min(n - 1, int(at * RATE))] += float(rng.uniform(-0.6, 0.6)) * math.exp(-at / 0.08)
    return ir


def chorus(rng, audio):
    """One or two copies read through a slowly swinging delay of 8-25 ms, mixed back in: chorus or detune."""
    t = np.arange(len(audio)) / RATE
    out = audio.copy()
    for _ in range(int(rng.integers(1, 3))):
        delay = float(rng.uniform(0.008, 0.025)) + float(rng.uniform(0.001, 0.005)) * np.sin(
            2 * np.pi * float(rng.uniform(0.2, 2.0)) * t + float(rng.uniform(0, 2 * np.pi)))
        out += float(rng.uniform(0.3, 0.8)) * np.interp(t - delay, t, audio, left=0.0)
    return out


def drum_loop(rng):
    """One drum (a tom, an open hat, a cymbal) struck every 0.3-0.9 s, sometimes with a second stroke between."""
    drum = int(rng.choice(ONE_DRUMS))
    period = float(rng.uniform(0.3, 0.9))
    between = rng.random() < 0.3
    notes, t = [], float(rng.uniform(0.0, 0.5))
    while t < SECONDS:
        notes.append((drum, t, t + 0.2, float(rng.uniform(0.5, 1.0))))
        if between:
            notes.append((drum, t + period / 2, t + period / 2 + 0.2, float(rng.uniform(0.3, 0.8))))
        t += period
    return notes


def render_sources(rng, sources, gm_parts=(), vowels=FORMANTS):
    """sources (piece_parts's, or ("voice", "singer", notes) for a singer of its own who sings vowels) -> (audio,
    names): each synthesized line at a level of its own, then every General MIDI part, gm_parts' first, played
    together; names the sources' sounds in their order."""
    audio = np.zeros(LENGTH)
    names, gm_parts, channel = [], list(gm_parts), 0
    for s in sources:
        if s[0] == "gm":
            gm_parts.append((channel, s[2], s[3]))
            names.append("gm%d" % s[2])
            channel += 1 + (channel == 8)
        elif s[0] == "drums":
            gm_parts.append((9, int(rng.choice([0, 8, 16, 25, 32])), s[1]))
            names.append("drums")
        else:
            part = synth_singer(rng, s[2], vowels) if s[1] == "singer" else synth_line(rng, s[1], s[2])
            audio += part / (np.max(np.abs(part)) + 1e-9) * float(rng.uniform(0.3, 1.0))
            names.append(s[1])
    if gm_parts:
        audio += render_midi(gm_parts) * 3.0
    return audio, names


def make_room_piece(task):
    seed, index, split = task
    side = ROOM_SPLITS.index(split)
    held = side % 2 == 1
    # The twins share every draw but the room's.
    rng = np.random.default_rng([seed, index // 2, 5 + side])
    room_rng = np.random.default_rng([seed, index // 2, 5 + side, 1])
    kinds = [k for k, w in (BAND_KINDS if side >= 2 else ROOM_KINDS).items() for _ in range(w)]
    kind = kinds[int(rng.integers(0, len(kinds)))]
    notes, names, gm_parts, sources = [], [], [], []
    if kind == "drum_loop":
        gm_parts.append((9, int(rng.choice([0, 8, 16, 25, 32])), drum_loop(rng)))
        names.append("drum%d" % gm_parts[0][2][0][0])
    else:
        base = "heldout" if held else "train"
        if kind == "sung":
            m = Material(rng)
            low = rng.random() < 0.4
            start, end = float(rng.uniform(0.0, 1.0)), SECONDS - float(rng.uniform(0.0, 1.2))
            line = m.melody(start, end, 48 if low else 57, 67 if low else 79, legato=float(rng.uniform(0.8, 1.0)))
            sources = [("voice", "singer", line)]
            notes = [n for n in line if 21 <= n[0] <= 108]
        else:
            sources, notes = piece_parts(rng, base, kind)
    audio, sounds = render_sources(rng, sources, gm_parts, HELD_OUT_FORMANTS if held else FORMANTS)
    names += sounds
    room = "dry"
    if index % 2 == 1:
        room = "room"
        if room_rng.random() < 0.4:
            audio = chorus(room_rng, audio)
            room = "chorus+room"
        audio = signal.fftconvolve(audio, wide_room_response(room_rng))[:LENGTH]
    if rng.random() < 0.3:
        b, a = signal.butter(2, float(rng.uniform(1500, 8000)), fs=RATE)
        audio = signal.lfilter(b, a, audio)
    peak_db = float(rng.uniform(-40.0, -1.0))
    audio = audio / (np.max(np.abs(audio)) + 1e-12) * 10 ** (peak_db / 20)
    noise_db = "none"
    if rng.random() < 0.4:
        level = float(rng.uniform(-80.0, -45.0))
        audio = audio + noise(rng, LENGTH, str(rng.choice(["white", "pink"]))) * 10 ** (level / 20)
        noise_db = "%.0f" % level
    samples = np.clip(np.round(audio * 32768), -32768, 32767).astype(np.int16)
    if rng.random() < 0.25:
        codec = str(rng.choice(["mp3", "ogg"]))
        samples = lossy(samples, codec, int(rng.choice([64, 96, 128, 192])))
        room += "+" + codec
    name = "%s-%05d" % (split, index)
    return name, samples, notes, (kind, "+".join(names) or "-", room, "%.0f" % peak_db, noise_db)


def lossy(samples, codec, kbps):
    """A round trip through a lossy encoder and back; the decoder's delay is found by correlation and taken
    off, so that the notes keep their times."""
    with tempfile.TemporaryDirectory() as folder:
        wav, coded, raw = (os.path.join(folder, n) for n in ("p.wav", "p." + codec, "p.raw"))
        write_wav(wav, samples)
        quality = str(kbps) if codec == "mp3" else str({64: 0, 96: 2, 128: 4, 192: 6}[kbps])
        subprocess.run(["sox", wav, "-C", quality, coded], check=True, stderr=subprocess.DEVNULL)
        subprocess.run(["sox", coded, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r", str(RATE), raw],
                       check=True, stderr=subprocess.DEVNULL)
        decoded = np.fromfile(raw, np.int16)
    x, y = samples.astype(np.float64), np.concatenate([decoded.astype(np.float64), np.zeros(4096)])
    scores = [float(np.dot(x[:LENGTH - 4096], y[lag:lag + LENGTH - 4096])) for lag in range(0, 2400, 1)]
    lag = int(np.argmax(scores)) if max(scores) > 0 else 0
    out = np.zeros(LENGTH, np.int16)
    part = decoded[lag:lag + LENGTH]
    out[:len(part)] = part
    return out


def write_wav(path, samples):
    data = samples.tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    with open(path + ".tmp", "wb") as file:
        file.write(header + data)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=34)
    parser.add_argument("--pieces", type=int, default=400)
    parser.add_argument("--split", choices=("train", "heldout", "tones") + MORE_SPLITS + ROOM_SPLITS,
                        default="train")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    tasks = [(args.seed, i, args.split) for i in range(args.pieces)]
    rows = []
    with ProcessPoolExecutor(args.jobs) as pool:
        maker = make_room_piece if args.split in ROOM_SPLITS else make_piece
        for name, samples, notes, info in pool.map(maker, tasks, chunksize=4):
            write_wav(os.path.join(args.out, name + ".wav"), samples)
            with open(os.path.join(args.out, name + ".notes"), "w") as file:
                for pitch, start, end, _ in sorted(notes, key=lambda n: (n[1], n[0])):
                    file.write("%d %.4f %.4f\n" % (pitch, start, end))
            rows.append("\t".join((name,) + info))
    with open(os.path.join(args.out, "index.tsv"), "w") as file:
        file.write("name\tkind\tsources\troom\tpeak_db\tnoise_db\n" + "\n".join(rows) + "\n")
    print("%d pieces in %s" % (len(rows), args.out), file=sys.stderr)


if __name__ == "__main__":
    main()
