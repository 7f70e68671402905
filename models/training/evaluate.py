#!/usr/bin/python3
"""Scores engine folders on a corpus written by corpus.py through the real main job at the plug-in's defaults.

    evaluate.py CORPUS_FOLDER ENGINE_FOLDER [ENGINE_FOLDER ...] [--multi] [--jobs N] [--only N]

For every piece and engine: `nurvo-main-job [--single] --engine ENGINE` (Single mode by default), its
drag-out MIDI read back, note F1 with onsets within 50 ms at the exact pitch, offsets ignored (mir_eval's
precision_recall_f1_overlap with offset_ratio None). Prints F1 per piece and the means by kind, room and
noise, and for the pieces without pitched notes (drums, silence) the notes found per minute.
"""

import argparse
import os
import subprocess
import sys
import tempfile
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor

import mido
import mir_eval
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN_JOB = os.path.join(HERE, "..", "..", "build", "bin", "nurvo-main-job")


def midi_notes(path):
    if not os.path.exists(path):
        return []
    notes, sounding, t = [], {}, 0.0
    for message in mido.MidiFile(path):
        t += message.time
        if message.type == "note_on" and message.velocity > 0:
            sounding.setdefault(message.note, []).append(t)
        elif message.type in ("note_off", "note_on") and sounding.get(message.note):
            notes.append((message.note, sounding[message.note].pop(0), t))
    return notes


def run(engine, wav, multi):
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(os.path.join(work, name))
            env[name] = os.path.join(work, name)
        env["NURVO_MODELS_DIR"] = os.path.join(engine, "models")
        command = [MAIN_JOB, "--engine", engine, "--out", work] + ([] if multi else ["--single"]) + [wav]
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise RuntimeError(done.stdout.decode()[-400:])
        stem = os.path.splitext(os.path.basename(wav))[0]
        return midi_notes(os.path.join(work, stem + " - All.mid"))


def f1(reference, estimate):
    if not reference and not estimate:
        return 1.0
    if not reference or not estimate:
        return 0.0
    def arrays(notes):
        intervals = np.array([[s, max(e, s + 0.01)] for _, s, e in notes])
        pitches = np.array([440.0 * 2 ** ((p - 69) / 12.0) for p, _, _ in notes])
        return intervals, pitches
    ri, rp = arrays(reference)
    ei, ep = arrays(estimate)
    return mir_eval.transcription.precision_recall_f1_overlap(ri, rp, ei, ep, onset_tolerance=0.05,
                                                              pitch_tolerance=1.0, offset_ratio=None)[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    parser.add_argument("engines", nargs="+")
    parser.add_argument("--multi", action="store_true")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--only", type=int, default=0, help="the first N pieces only")
    args = parser.parse_args()
    rows = [line.rstrip("\n").split("\t") for line in open(os.path.join(args.corpus, "index.tsv"))][1:]
    rows.sort()
    if args.only:
        rows = rows[:args.only]
    tasks = [(engine, row) for row in rows for engine in args.engines]

    def score(task):
        engine, row = task
        name = row[0]
        with open(os.path.join(args.corpus, name + ".notes")) as file:
            reference = [(int(a), float(b), float(c)) for a, b, c in (line.split() for line in file)]
        estimate = run(os.path.abspath(engine), os.path.join(args.corpus, name + ".wav"), args.multi)
        return engine, name, f1(reference, estimate), len(reference), len(estimate)

    with ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(score, tasks))
    info = {row[0]: row for row in rows}
    by = {engine: defaultdict(list) for engine in args.engines}
    print("piece\tkind\tsources\troom\tpeak\tnoise\t" + "\t".join(
        "F1 %s\tfound" % os.path.basename(os.path.normpath(e)) for e in args.engines))
    table = defaultdict(dict)
    for engine, name, value, played, found in results:
        table[name][engine] = (value, played, found)
    for name in sorted(table):
        row = info[name]
        print("\t".join(row) + "\t" + "\t".join("%.3f\t%d/%d" % (table[name][e][0], table[name][e][2],
                                                                   table[name][e][1]) for e in args.engines))
        for engine in args.engines:
            value, played, found = table[name][engine]
            if played == 0:
                by[engine]["unpitched: notes per minute"].append(found * 60 / 8.0)
                continue
            by[engine]["all pitched"].append(value)
            by[engine]["kind " + row[1]].append(value)
            # "room", "chorus+room", "room+mp3": every piece heard in a room, whatever else was done to it.
            by[engine]["room" if "room" in row[3].split("+") else "dry"].append(value)
            by[engine]["with noise" if row[5] != "none" else "no noise"].append(value)
            by[engine]["with drums" if "drums" in row[2] else "no drums"].append(value)
    print()
    groups = sorted({g for e in args.engines for g in by[e]})
    print("group\t" + "\t".join(os.path.basename(os.path.normpath(e)) for e in args.engines))
    for group in groups:
        print("%s (%d)\t" % (group, len(by[args.engines[0]][group])) + "\t".join(
            "%.3f" % np.mean(by[e][group]) if by[e][group] else "-" for e in args.engines))


if __name__ == "__main__":
    sys.exit(main())
