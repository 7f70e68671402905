#!/usr/bin/python3
"""Writes the stem network's training mixes from a seed: a lead, chords and a bass line (and, in every other
piece, a General MIDI drum track), each part rendered alone from corpus.py's material and sounds, so that what
each part contributes to every bin of the mix is known.

    stem_corpus.py OUTPUT_FOLDER [--seed N] [--pieces N] [--split train|heldout] [--jobs N] [--tones]

Per piece OUTPUT_FOLDER gets NAME.wav (the mix, 16-bit mono at 22,050 Hz, as the main job's tests read it),
NAME.parts.npy (float32 [4, samples]: lead, chords, bass, drums, at the mix's scale; the drums row is zero when
the piece has none) and NAME.Vocals.notes, NAME.Music.notes, NAME.Bass.notes (pitch, start and end in
seconds), and index.tsv names each piece's sounds and peak level. Every piece follows from (seed, index,
split) alone. Three in ten pieces keep only one or two of the tonal parts, as a song's sections do.
"""

import argparse
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.dont_write_bytecode = True
import corpus as c

SECONDS = 12.0
c.SECONDS = SECONDS
c.LENGTH = int(c.RATE * SECONDS)
CHORDY_FAMILIES = {0, 1, 2, 3, 6, 7, 11}  # keyboards, organs, guitars, strings' ensembles, brass, pipes
BASS_FAMILY = 4
SECTIONS = ((0,), (1,), (2,), (0, 2), (0, 1), (1, 2))  # the tonal parts a piece keeps: lead 0, chords 1, bass 2


def piece(task):
    seed, index, split, tones = task
    # The split is in the seed: a held-out piece must not draw the same music as the training piece of its index.
    rng = np.random.default_rng([seed, index, 11 + c.held_side(split)])
    material = c.Material(rng)
    programs, voices = c.programs_of(split), c.voices_of(split)
    if tones:
        programs, voices = [], list(c.TONE_VOICES)
    start, end = float(rng.uniform(0.0, 1.0)), SECONDS - float(rng.uniform(0.0, 1.0))

    def sound(notes, families=None, unsung=False, low=False):
        pool = [q for q in programs if families is None or q // 8 in families] or programs
        if pool and rng.random() < 0.7:
            return ("gm", int(rng.choice(pool)), notes)
        choice = [v for v in voices if not (unsung and v.startswith("sung")) and not (low and v in ("sung", "bell"))]
        return ("voice", str(rng.choice(choice or voices)), notes)

    # The lead's register reaches down among the chords' now and then, as a sung line's does.
    low = int(rng.choice([55, 60, 62, 62]))
    lead = material.melody(start, end, low, low + 22, legato=float(rng.uniform(0.8, 0.97)))
    chords = material.chords(start, end, int(rng.integers(48, 62)), arpeggio=rng.random() < 0.25,
                             size=int(rng.choice([3, 3, 4])))
    bass = material.bass(start, end)
    parts = [sound(lead), sound(chords, CHORDY_FAMILIES, unsung=True), sound(bass, {BASS_FAMILY}, low=True)]
    if parts[0][0] == "voice" and "sung" in voices and rng.random() < 0.5:
        parts[0] = ("voice", "sung", lead)
    gains = [1.0, float(rng.uniform(0.4, 0.9)), float(rng.uniform(0.45, 0.9))]
    rendered = np.zeros((4, c.LENGTH))
    names = []
    for row, ((kind, what, notes), gain) in enumerate(zip(parts, gains)):
        audio = c.render_midi([(0, what, notes)]) if kind == "gm" else c.synth_line(rng, what, notes)
        rendered[row] = audio / (np.max(np.abs(audio)) + 1e-9) * gain
        names.append(("gm%d" % what) if kind == "gm" else what)
    if index % 2 == 1:
        kit = c.render_midi([(9, 0, c.drums(rng, 0.0, SECONDS))])
        rendered[3] = kit / (np.max(np.abs(kit)) + 1e-9) * float(rng.uniform(0.4, 0.9))
        names.append("drums")
    # A song's sections leave parts out: some pieces keep only one or two of the tonal parts, so that a part
    # alone is not taken for another one's.
    if rng.random() < 0.3:
        kept = SECTIONS[int(rng.integers(len(SECTIONS)))]
        for row in range(3):
            if row not in kept:
                rendered[row] = 0.0
                parts[row] = (parts[row][0], parts[row][1], [])
                names[row] = "-"
    mix = rendered.sum(axis=0)
    peak = float(rng.uniform(-30.0, -1.0))
    scale = 10.0 ** (peak / 20.0) / (np.max(np.abs(mix)) + 1e-12)
    samples = np.clip(np.round(mix * scale * 32768.0), -32768, 32767).astype(np.int16)
    notes = [[n for n in p[2] if 21 <= n[0] <= 108] for p in parts]
    return "%s-%03d" % (split, index), samples, (rendered * scale).astype(np.float32), notes, "+".join(names), peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=5209)
    parser.add_argument("--pieces", type=int, default=160)
    parser.add_argument("--split", default="train", choices=("train", "heldout"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--tones", action="store_true", help="plain synthesized tones only (sines, harmonics)")
    a = parser.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rows = []
    with ProcessPoolExecutor(a.jobs) as pool:
        for name, samples, parts, notes, names, peak in pool.map(
                piece, [(a.seed, i, a.split, a.tones) for i in range(a.pieces)]):
            c.write_wav(os.path.join(a.out, name + ".wav"), samples)
            np.save(os.path.join(a.out, name + ".parts.npy"), parts)
            for lane, lane_notes in zip(("Vocals", "Music", "Bass"), notes):
                with open(os.path.join(a.out, "%s.%s.notes" % (name, lane)), "w") as file:
                    for pitch, begin, finish, _ in sorted(lane_notes, key=lambda n: (n[1], n[0])):
                        file.write("%d %.4f %.4f\n" % (pitch, begin, finish))
            rows.append("%s\t%s\t%.0f" % (name, names, peak))
    with open(os.path.join(a.out, "index.tsv"), "w") as file:
        file.write("\n".join(sorted(rows)) + "\n")


if __name__ == "__main__":
    main()
