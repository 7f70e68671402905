#!/usr/bin/python3
"""Scores the runs that `quality_bench --keep FOLDER` left with mir_eval itself and compares each F1 with the
benchmark's own matching.

    bench/quality/mir_eval_check.py FOLDER

Needs Debian's python3-mir-eval. Exits 1 when any F1 differs by more than 1e-5.
"""
import sys
import warnings
from pathlib import Path

import numpy as np
import mir_eval


def load(path):
    rows = [line.split() for line in path.read_text().splitlines() if line.strip()]
    if not rows:
        return np.zeros((0, 2)), np.zeros(0)
    values = np.array(rows, dtype=float)
    return values[:, :2], values[:, 2]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip())
        return 2
    folder = Path(sys.argv[1])
    differing = 0
    runs = 0
    for line in (folder / "scores.tsv").read_text().splitlines():
        name, bench_f1 = line.rsplit("\t", 1)
        ref_intervals, ref_pitches = load(folder / f"{name}.ref.txt")
        est_intervals, est_pitches = load(folder / f"{name}.est.txt")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # mir_eval warns about an empty estimate and scores it 0
            _, _, f1, _ = mir_eval.transcription.precision_recall_f1_overlap(
                ref_intervals, ref_pitches, est_intervals, est_pitches,
                onset_tolerance=0.05, pitch_tolerance=50.0, offset_ratio=None)
        runs += 1
        if abs(f1 - float(bench_f1)) > 1e-5:
            differing += 1
            print(f"{name}: mir_eval {f1:.6f}, benchmark {float(bench_f1):.6f}")
    print(f"{runs} runs, {differing} differ from mir_eval")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
