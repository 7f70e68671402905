#!/usr/bin/python3
"""Trains the stem network: how the tonal share of each bin that the stem model's rules give the melody, the
bass and the accompaniment is best shared between them, learnt from mixes whose parts are known
(stem_corpus.py).

    stem_train.py prepare CORPUS_FOLDER WORKER ENGINE_FOLDER [--jobs N]
    stem_train.py train CORPUS_FOLDER[,CORPUS_FOLDER...] WEIGHTS.npz [--minutes M] [--seed N] [--threads N]
                  [--lr R] [--init WEIGHTS.npz] [--log FILE]

"prepare" runs the worker in Multi mode on every piece with the rules' stem model (ENGINE_FOLDER's
stems.onnx, generated without --stem-net, as the build's is) and writes NAME.stems.npz beside it: the mix's level plane and the
rules' masks (each stem's magnitude over the mix's, from the same transform the stem model reads: 4096 points,
hop 1024 at 44,100 Hz) and the parts' power, for the lowest BINS bins. "train" fits StemNet (below;
../stem_net.py builds the same layers as ONNX nodes) and writes its weights as float32. Needs Debian's
python3-torch (run with /usr/bin/python3).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402
from scipy import signal  # noqa: E402
from scipy.io import wavfile  # noqa: E402

BINS = 768  # up to 8.3 kHz: the note models' registers and their main partials
FFT, HOP, RATE = 4096, 1024, 44100
LOG_SCALE = 100.0  # the stem model's level: log(1 + 100 x) of the magnitude over its frame's loudest
WIDTH = 8
# (kernel in bins, kernel in frames, dilation in bins, dilation in frames) of the layers after the first.
LAYERS = ((3, 3, 2, 2), (3, 3, 4, 4), (3, 3, 8, 8), (3, 3, 16, 16))
FIRST = (5, 3)
RULE_FLOOR = 0.01  # the rules' share enters the logits as log(share + RULE_FLOOR)
STEMS = ("vocals", "music", "bass")  # the tonal stems, in the network's output order (the parts' lead, chords, bass)
TONAL_FLOOR = 1e-3  # bins whose tonal share the rules put below this carry no weight


def transform(x, bins=BINS):
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * (np.arange(FFT) + 1.0) / (FFT + 1.0))
    _, _, z = signal.stft(x, RATE, window=window, nperseg=FFT, noverlap=FFT - HOP, boundary="even",
                          padded=True)
    return np.abs(z[:bins])


def prepare_one(folder, name, worker, engine):
    parts = np.load(os.path.join(folder, name + ".parts.npy")).astype(np.float64)
    up = np.stack([signal.resample_poly(p, 2, 1) for p in parts])
    mix = up.sum(axis=0)
    with tempfile.TemporaryDirectory(dir=folder) as work:
        wav = os.path.join(work, "in.wav")
        wavfile.write(wav, RATE, np.stack([mix, mix], 1).astype(np.float32))
        command = [worker, "--in", wav, "--out", os.path.join(work, "a.nurvoan"), "--stem-model",
                   os.path.join(engine, "stems.onnx"), "--note-model", os.path.join(engine, "note"),
                   "--threads", "1", "--cancel-file", os.path.join(work, "cancel"), "--parent-pid",
                   str(os.getpid()), "--stems-dir", os.path.join(work, "stems")]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stems = []
        for stem in STEMS:
            z = wavfile.read(os.path.join(work, "stems", stem + ".wav"))[1].astype(np.float64).mean(axis=1)
            stems.append(transform(z[:len(mix)]))
    whole = transform(mix, FFT // 2)
    m = whole[:BINS]
    rules = np.clip(np.stack(stems) / (m + 1e-12), 0.0, 1.0)
    level = np.log1p(LOG_SCALE * m / (whole.max(axis=0, keepdims=True) + 1e-12))
    power = np.stack([transform(p) ** 2 for p in up])
    np.savez(os.path.join(folder, name + ".stems.npz"), level=level.astype(np.float32),
             rules=rules.astype(np.float32), power=power.astype(np.float32))


def prepare(a):
    names = [line.split("\t")[0] for line in open(os.path.join(a.corpus, "index.tsv")) if line.strip()]
    with ThreadPoolExecutor(a.jobs) as pool:
        list(pool.map(lambda n: prepare_one(a.corpus, n, os.path.abspath(a.worker), os.path.abspath(a.engine)),
                      names))


# ---------------------------------------------------------------------------------------------------------

def network():
    import torch
    import torch.nn as nn
    import torch.nn.functional as F

    class StemNet(nn.Module):
        """[B, 5, bins, frames] (the level, the rules' three tonal shares normalised to their sum, that sum) ->
        three logits a bin: the rules' shares as logits, log(share + RULE_FLOOR) times a learnt weight per
        stem, plus what the convolutions add. Untrained, it gives the rules' split."""

        def __init__(self):
            super().__init__()
            self.first = nn.Conv2d(5, WIDTH, FIRST, padding=(FIRST[0] // 2, FIRST[1] // 2))
            self.layers = nn.ModuleList(
                nn.Conv2d(WIDTH, WIDTH, (kb, kf), padding=(db * (kb // 2), df * (kf // 2)), dilation=(db, df))
                for kb, kf, db, df in LAYERS)
            self.head = nn.Conv2d(WIDTH, 3, 1)
            self.rule_weight = nn.Parameter(torch.ones(1, 3, 1, 1))
            nn.init.zeros_(self.head.weight)
            nn.init.zeros_(self.head.bias)

        def forward(self, x):
            y = F.relu(self.first(x))
            for layer in self.layers:
                y = y + F.relu(layer(y))
            return self.head(y) + self.rule_weight * torch.log(x[:, 1:4] + RULE_FLOOR)

    return StemNet()


def inputs_and_targets(data):
    level, rules, power = data["level"], data["rules"], data["power"]
    tonal = rules.sum(axis=0)
    shares = rules / np.maximum(tonal, 1e-6)
    x = np.concatenate([level[None], shares, tonal[None]]).astype(np.float32)
    own = power[:3]
    target = own / (own.sum(axis=0, keepdims=True) + 1e-20)
    # A bin counts as much as its magnitude against its frame's loudest (a loud partial given to the wrong
    # stem is a false note there, a quiet one is not) and as the tonal parts make it (not the drums), where
    # the rules leave it to a tonal stem at all.
    part_share = own.sum(axis=0) / (power.sum(axis=0) + 1e-20)
    weight = np.expm1(level) / LOG_SCALE * part_share * (tonal > TONAL_FLOOR)
    return x, target.astype(np.float32), weight.astype(np.float32)


def train(a):
    import torch
    import torch.nn.functional as F
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    rng = np.random.default_rng(a.seed)
    held, fit = [], []
    for corpus in a.corpus.split(","):
        names = sorted(n[:-len(".stems.npz")] for n in os.listdir(corpus) if n.endswith(".stems.npz"))
        data = [inputs_and_targets(np.load(os.path.join(corpus, n + ".stems.npz"))) for n in names]
        held += data[:len(data) // 10]
        fit += data[len(data) // 10:]
    net = network()
    log = open(a.log, "a") if a.log else sys.stdout

    def say(text):
        log.write(text + "\n")
        log.flush()

    def loss_of(x, target, weight):
        # Cross-entropy against the part that holds most of each bin: a stem is heard as notes, so a bin half
        # given to each of two parts gives both a false note, where the louder part's alone gives one.
        logits = net(x)
        dominant = target.argmax(dim=1)
        return F.cross_entropy(logits, dominant, reduction="none").mul(weight).sum() / (weight.sum() + 1e-6)

    def whole(sets):
        with torch.no_grad():
            losses = [float(loss_of(*(torch.from_numpy(v[None]) for v in (x, t, w)))) for x, t, w in sets]
        return float(np.mean(losses))

    # Measured before --init is loaded: the untrained network gives exactly the rules' split, the figure every
    # run is judged against, whatever weights it starts from.
    rules_only = whole(held)
    say("stem_train: %d pieces, %d held out; held-out loss of the rules' split %.5f" %
        (len(fit), len(held), rules_only))
    if a.init:
        net.load_state_dict({k: torch.from_numpy(v) for k, v in np.load(a.init).items()})
    optimiser = torch.optim.Adam(net.parameters(), lr=a.lr)
    start, step = time.time(), 0
    crop_bins, crop_frames, batch = 384, 128, 8
    while time.time() - start < 60.0 * a.minutes:
        xs, ts, ws = [], [], []
        for _ in range(batch):
            x, t, w = fit[int(rng.integers(len(fit)))]
            b0 = int(rng.integers(0, BINS - crop_bins + 1))
            f0 = int(rng.integers(0, max(1, x.shape[2] - crop_frames + 1)))
            xs.append(x[:, b0:b0 + crop_bins, f0:f0 + crop_frames])
            ts.append(t[:, b0:b0 + crop_bins, f0:f0 + crop_frames])
            ws.append(w[b0:b0 + crop_bins, f0:f0 + crop_frames])
        loss = loss_of(torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(ts)),
                       torch.from_numpy(np.stack(ws)))
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        step += 1
        if step % 200 == 0:
            say("step %d  %.1f min  train %.5f  held-out %.5f (rules %.5f)" %
                (step, (time.time() - start) / 60.0, float(loss), whole(held), rules_only))
    say("done: %d steps in %.1f min, held-out %.5f (rules %.5f)" %
        (step, (time.time() - start) / 60.0, whole(held), rules_only))
    weights = {k: v.detach().numpy().astype(np.float32) for k, v in net.state_dict().items()}
    np.savez(a.weights, **weights)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("prepare")
    p.add_argument("corpus")
    p.add_argument("worker")
    p.add_argument("engine")
    p.add_argument("--jobs", type=int, default=4)
    t = sub.add_parser("train")
    t.add_argument("corpus")
    t.add_argument("weights")
    t.add_argument("--minutes", type=float, default=15.0)
    t.add_argument("--seed", type=int, default=1)
    t.add_argument("--threads", type=int, default=4)
    t.add_argument("--lr", type=float, default=3e-3)
    t.add_argument("--init", help="weights to continue from")
    t.add_argument("--log")
    a = parser.parse_args()
    (prepare if a.command == "prepare" else train)(a)


if __name__ == "__main__":
    main()
