#!/usr/bin/python3
"""Trains the note network on a corpus written by corpus.py and writes its weights.

    train.py CORPUS_FOLDER WEIGHTS.npz [--minutes M] [--seed N] [--threads N] [--log FILE]

Needs Debian's python3-torch (run with /usr/bin/python3). The network (NoteNet below; ../tone_net.py builds the
same layers as ONNX nodes) reads the normalised harmonic features of a tile and gives an onset and a frame
logit per key and frame. Training runs for a bounded time on the CPU; the weights are written as float32 (about 40 kB).
"""

import argparse
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import features as fx  # noqa: E402

WIDTH = 16
LOW, HIGH = -2.0, 3.0  # the quantised range of the normalised features in the cache
# (kernel in time, kernel in keys, dilation in time) of the blocks after the first: each adds to its input.
BLOCKS = ((3, 3, 2), (3, 1, 4), (3, 1, 8))
GATE = (0.0, 3.0)
RESTRIKE_REACH = 30  # frames (0.35 s) before an onset in which the same key sounding makes it a repeated note
# A stroke the network can see: the key's level in the finest resolution (the 512-point fundamental, 23 ms)
# rising by at least ATTACK_DB from the frame two before to the one after, at the onset frame or the next. A held
# tone's 18 dB dip that comes back rises by at most 9 dB over those frames; a struck or plucked key by 20-30.
ATTACK_CHANNEL = fx.CHANNELS.index(17)
ATTACK_DB = 12.0
# A rise of at least RISE_DB on a key with no onset near (three frames either side) is a level that comes back
# (a dip, a tremolo, a room's swell, a harmonic of another note's attack), where no stroke is to be heard.
RISE_DB = 4.0
DB_PER_LEVEL = 2.5 * 20 / np.log(10)  # one feature level in dB


class NoteNet(nn.Module):
    """[B, 12, T, 264] -> onset, frame logits [B, T, 88]. The three bins of a key become channels; a 1x1 mix
    with a learnt bias per key (the registers differ), a 5 x 3 convolution over time and keys, then blocks of
    growing reach in time. Dense convolutions throughout: they are the fast ones on a CPU."""

    def __init__(self):
        super().__init__()
        c = len(fx.CHANNELS) * 3
        self.mix = nn.Conv2d(c, WIDTH, 1)
        self.key_bias = nn.Parameter(torch.zeros(1, WIDTH, 1, 88))
        self.first = nn.Conv2d(WIDTH, WIDTH, (5, 3), padding=(2, 1))
        self.blocks = nn.ModuleList(
            nn.Conv2d(WIDTH, WIDTH, (kt, kk), padding=(d * (kt // 2), kk // 2), dilation=(d, 1))
            for kt, kk, d in BLOCKS)
        self.head = nn.Conv2d(WIDTH, 2, 1)
        # An onset is heard only where the note is also heard to sound: the onset logit is capped at the lowest
        # frame logit of its frame and the frames after it (GATE: margin, frames), plus the margin, so that a
        # harmonic flaring up for a frame or two during another note's attack starts nothing. Frames 0: no cap.
        self.register_buffer("onset_gate", torch.tensor(GATE))

    def forward(self, x):
        b, c, t, _ = x.shape
        x = x.reshape(b, c, t, 88, 3).permute(0, 1, 4, 2, 3).reshape(b, c * 3, t, 88)
        y = F.relu(self.mix(x) + self.key_bias)
        y = F.relu(self.first(y))
        for block in self.blocks:
            y = y + F.relu(block(y))
        out = self.head(y)
        frame = out[:, 1]
        margin, frames = float(self.onset_gate[0]), int(self.onset_gate[1])
        if frames < 1:
            return out[:, 0], frame
        ahead = F.pad(-frame, (0, 0, 0, frames - 1), value=-1e4)
        lowest = -F.max_pool2d(ahead[:, None], (frames, 1), stride=1)[:, 0]
        return torch.minimum(out[:, 0], lowest + margin), frame


def piece_names(folder):
    """-> the names of FOLDER's pieces (its WAV files without ".wav"), in the order every array of it keeps."""
    return sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".wav"))


def load_corpus(folder, jobs=6):
    """-> the features of every piece (uint16 over LOW..HIGH, memory-mapped from FOLDER/features16.npy, computed
    and written there the first time) and its onset and frame targets. 16 bits: in the low register a tone's
    neighbouring bins differ by less than a hundredth of a feature level, which 8 bits would flatten."""
    names = piece_names(folder)
    cache = os.path.join(folder, "features16.npy")
    old = os.path.join(folder, "cache.npz")
    if not os.path.exists(cache) and os.path.exists(old):
        # A cache of the first version of this script: 8 bits, read whole.
        pairs = [fx.targets(read_notes(folder, name)) for name in names]
        return (np.load(old)["x"], np.stack([p[0] for p in pairs]).astype(np.float16),
                np.stack([p[1] for p in pairs]).astype(np.uint8), 255)
    if not os.path.exists(cache):
        with ProcessPoolExecutor(jobs) as pool:
            arrays = list(pool.map(piece_features, [folder] * len(names), names, chunksize=2))
        np.save(cache + ".tmp.npy", np.stack(arrays))
        os.replace(cache + ".tmp.npy", cache)
    x = np.load(cache, mmap_mode="r")
    pairs = [fx.targets(read_notes(folder, name)) for name in names]
    return x, np.stack([p[0] for p in pairs]).astype(np.float16), np.stack([p[1] for p in pairs]).astype(np.uint8), 65535


def piece_features(folder, name):
    samples = np.zeros(fx.TILE, np.int16)
    audio = read_wav(os.path.join(folder, name + ".wav"))[:fx.TILE]
    samples[:len(audio)] = audio
    return quantise(fx.normalise(fx.harmonic_features(samples)))


def quantise(x):
    """Normalised features -> the cache's 16 bits over LOW..HIGH."""
    return np.round((np.clip(x, LOW, HIGH) - LOW) / (HIGH - LOW) * 65535).astype(np.uint16)


def dequantise(cached, scale):
    """Cached features (quantised to 0..scale over LOW..HIGH) -> normalised float32 features."""
    return np.asarray(cached).astype(np.float32) / scale * (HIGH - LOW) + LOW


def drum_pieces(folder):
    """-> for every piece of FOLDER (in name order) whether its index names a drum among its sources."""
    with open(os.path.join(folder, "index.tsv")) as file:
        rows = [line.rstrip("\n").split("\t") for line in file][1:]
    named = {row[0]: "drum" in row[2] for row in rows}
    return np.array([named[n] for n in piece_names(folder)], bool)


def read_wav(path):
    with open(path, "rb") as file:
        data = file.read()
    return np.frombuffer(data[44:], np.int16)


def read_notes(folder, name):
    with open(os.path.join(folder, name + ".notes")) as file:
        return [tuple(float(v) for v in line.split()) for line in file]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus", help="a corpus folder, or several joined by commas")
    parser.add_argument("weights")
    parser.add_argument("--minutes", type=float, default=25.0)
    parser.add_argument("--seed", type=int, default=34)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--crop", type=int, default=256)
    parser.add_argument("--batch", type=int, default=8)
    parser.add_argument("--log", default=None)
    parser.add_argument("--onset-gate", default=None, help="MARGIN,FRAMES of the onset gate (default %s); "
                        "with --minutes 0 and --init, sets it in a trained network's weights" % ",".join(
                            "%g" % v for v in GATE))
    parser.add_argument("--jobs", type=int, default=6, help="processes computing the features the first time")
    parser.add_argument("--features-only", action="store_true", help="compute the corpus's features and stop")
    parser.add_argument("--end-weight", type=float, default=1.0,
                        help="loss weight of the frame targets within two frames of a note's start or end")
    parser.add_argument("--restrike-weight", type=float, default=1.0,
                        help="loss weight of the onset targets of a note struck on a key that sounded within the "
                        "%d frames before (a repeated note, which a room's tail runs into the one before)" % RESTRIKE_REACH)
    parser.add_argument("--attack-restrikes", action="store_true",
                        help="weight a repeated note's onset by --restrike-weight only where its key shows a stroke "
                        "(a rise of %g dB at its onset in the 512-point fundamental); other repeated onsets by "
                        "--unseen-restrike-weight" % ATTACK_DB)
    parser.add_argument("--unseen-restrike-weight", type=float, default=1.0,
                        help="with --attack-restrikes, the loss weight of a repeated onset that shows no stroke")
    parser.add_argument("--rise-weight", type=float, default=1.0,
                        help="loss weight of the onset targets (no onset) on a key whose level rises by %g dB or "
                        "more with no onset within three frames: a level that comes back is no new stroke" % RISE_DB)
    parser.add_argument("--rise-held-only", action="store_true",
                        help="--rise-weight only on keys where a note is held")
    parser.add_argument("--drum-rise-weight", type=float, default=1.0,
                        help="loss weight of the onset targets (no onset) on any key whose level rises by %g dB or "
                        "more with no onset within three frames, in pieces with drums (their index names a drum "
                        "source): a drum's hit or ring is no note (with --rise-weight too, the two multiply on the frames "
                        "both weight)" % RISE_DB)
    parser.add_argument("--onset-pos-weight", type=float, default=8.0,
                        help="the weight of the onset targets' positive class (a note starts) against the negative")
    parser.add_argument("--init", default=None, help="weights to start from (a weights file of this script)")
    parser.add_argument("--lr", type=float, default=2e-3, help="the learning rate at the start of the cosine schedule")
    parser.add_argument("--room", type=int, default=0,
                        help="this many training tiles also heard in a room made on the features (a decaying, "
                        "fluctuating tail of each band's power; RT60 0.3-3 s, the highs dying sooner, wet-to-dry "
                        "-10 to +6 dB), with the dry notes as targets, added to the training tiles")
    parser.add_argument("--dips", type=float, default=0.0,
                        help="share of the training crops whose level dips and comes back (1-3 dips of 6-20 dB "
                        "over 20-120 ms, on frames where a note is held, or a tremolo), with their targets "
                        "unchanged: a level that comes back is no new stroke")
    parser.add_argument("--timbre", type=float, default=0.0,
                        help="strength of the timbre changes applied to the training batches (0: none, 1: tilts "
                        "up to 6 dB an octave, two bumps up to 9 dB, partials +-4 dB, key shifts up to 2)")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    log = open(args.log, "a") if args.log else sys.stderr

    def say(text):
        print(text, file=log, flush=True)
        if log is not sys.stderr:
            print(text, file=sys.stderr, flush=True)

    say("train.py %s" % " ".join(sys.argv[1:]))
    parts = [load_corpus(folder, args.jobs) for folder in args.corpus.split(",")]
    if args.features_only:
        return
    # Tile i of the whole corpus is tile local[i] of part owner[i]; the features stay memory-mapped.
    owner = np.concatenate([np.full(len(part[0]), n) for n, part in enumerate(parts)])
    local = np.concatenate([np.arange(len(part[0])) for part in parts])
    onset, frame = (np.concatenate([part[i] for part in parts]) for i in (1, 2))
    # Which tiles are of drum pieces is read from the corpus' index only where a weight needs it.
    drums = (np.concatenate([drum_pieces(folder) for folder in args.corpus.split(",")])
             if args.drum_rise_weight != 1 else np.zeros(len(owner), bool))
    # From here on a part is its features and their scale: every tile's targets are in onset and frame.
    parts = [(part[0], part[3]) for part in parts]
    count = len(owner)
    validation = np.arange(count) % 10 == 0
    train_ids, valid_ids = np.where(~validation)[0], np.where(validation)[0]
    say("%d tiles (%d train, %d validation), %.1f%% frames sounding" % (
        count, len(train_ids), len(valid_ids), 100 * frame.mean()))
    if args.room:
        # Rooms on the features of training tiles only, made once at the start: the validation tiles stay dry.
        sources = np.sort(rng.choice(train_ids, min(args.room, len(train_ids)), replace=False))
        tasks = [(parts[owner[i]][0][local[i]], parts[owner[i]][1], args.seed * 100003 + int(i)) for i in sources]
        with ProcessPoolExecutor(args.jobs) as pool:
            wet = np.stack(list(pool.map(tile_in_room, tasks, chunksize=4)))
        parts.append((wet, 65535))
        owner = np.concatenate([owner, np.full(len(sources), len(parts) - 1)])
        local = np.concatenate([local, np.arange(len(sources))])
        onset, frame = np.concatenate([onset, onset[sources]]), np.concatenate([frame, frame[sources]])
        drums = np.concatenate([drums, drums[sources]])
        train_ids = np.concatenate([train_ids, count + np.arange(len(sources))])
        say("%d training tiles also heard in rooms made on the features" % len(sources))
    net = NoteNet()
    if args.init:
        with np.load(args.init) as weights:
            state = {name: torch.from_numpy(np.array(weights[name])) for name in weights.files}
        # Weights from before the onset gate start with it (it has no weights of its own).
        state.setdefault("onset_gate", torch.tensor(GATE))
        net.load_state_dict(state)
        say("starting from %s" % args.init)
    if args.onset_gate:
        net.onset_gate.copy_(torch.tensor([float(v) for v in args.onset_gate.split(",")]))
    say("onset gate: margin %g, frames %d" % (float(net.onset_gate[0]), int(net.onset_gate[1])))
    say("%d parameters" % sum(p.numel() for p in net.parameters()))
    optimiser = torch.optim.Adam(net.parameters(), lr=args.lr)
    start = time.time()
    deadline = start + args.minutes * 60
    step = 0

    def batch(ids, crop):
        chosen = rng.choice(ids, args.batch)
        offsets = rng.integers(0, fx.FRAMES - crop + 1, args.batch)
        xb = np.stack([dequantise(parts[owner[i]][0][local[i], :, o:o + crop], parts[owner[i]][1])
                       for i, o in zip(chosen, offsets)])
        ob = np.stack([onset[i, o:o + crop] for i, o in zip(chosen, offsets)]).astype(np.float32)
        fb = np.stack([frame[i, o:o + crop] for i, o in zip(chosen, offsets)]).astype(np.float32)
        if timbre > 0:
            xb, ob, fb = other_timbres(xb, ob, fb, rng, timbre)
        for b in range(len(xb)):
            if dips > 0 and rng.random() < dips:
                xb[b] = level_dips(xb[b], rng, held_frames(ob[b], fb[b]))
        return torch.from_numpy(xb), torch.from_numpy(ob), torch.from_numpy(fb), torch.from_numpy(drums[chosen])

    def loss_of(xb, ob, fb, db):
        onset_logit, frame_logit = net(xb)
        onset_loss = F.binary_cross_entropy_with_logits(
            onset_logit, ob, pos_weight=torch.tensor(args.onset_pos_weight), reduction="none")
        restrikes = args.restrike_weight != 1 or (args.attack_restrikes and args.unseen_restrike_weight != 1)
        rises = args.rise_weight != 1 or args.drum_rise_weight != 1
        if (restrikes and args.attack_restrikes) or rises:
            rise = key_rise(xb)
        if restrikes:
            # A key sounding in the frames before an onset: the frame targets up to the frame before, over
            # RESTRIKE_REACH frames.
            before = F.pad(fb.transpose(1, 2), (RESTRIKE_REACH, 0))[:, :, :-1]
            sounded = F.max_pool1d(before, RESTRIKE_REACH, 1).transpose(1, 2)
            again = ((ob > 0.75) & (sounded > 0.5)).float()
            if args.attack_restrikes:
                seen = (rise >= ATTACK_DB).float()
                weight = 1 + again * (seen * (args.restrike_weight - 1)
                                      + (1 - seen) * (args.unseen_restrike_weight - 1))
            else:
                weight = 1 + (args.restrike_weight - 1) * again
            onset_loss = onset_loss * weight
        if rises:
            near = F.max_pool1d((ob >= 0.5).float().transpose(1, 2), 7, 1, 3).transpose(1, 2)
            swell = (rise >= RISE_DB) & (near < 0.5)
            held = swell & (fb > 0.5) if args.rise_held_only else swell
            onset_loss = onset_loss * (1 + (args.rise_weight - 1) * held.float())
            if args.drum_rise_weight != 1:
                struck = swell & db[:, None, None]
                onset_loss = onset_loss * (1 + (args.drum_rise_weight - 1) * struck.float())
        onset_loss = onset_loss.mean()
        # The frames where a note begins or ends are few, and where the held sound's edge is decided: weighting
        # them keeps the ends from drifting early.
        change = (fb[:, 1:] - fb[:, :-1]).abs()
        change = torch.cat([change, torch.zeros_like(fb[:, :1])], 1) + torch.cat([torch.zeros_like(fb[:, :1]), change], 1)
        near = F.max_pool1d(change.clamp(max=1).transpose(1, 2), 5, 1, 2).transpose(1, 2)
        frame_loss = (F.binary_cross_entropy_with_logits(frame_logit, fb, pos_weight=torch.tensor(2.0),
                                                         reduction="none") * (1 + (args.end_weight - 1) * near)).mean()
        return onset_loss, frame_loss

    valid_rng_state = np.random.default_rng(1)
    valid_batches = []
    saved_rng, rng = rng, valid_rng_state
    # Validation batches stay as the corpus renders them, so that the loss is comparable between runs.
    timbre = dips = 0.0
    for _ in range(12):
        valid_batches.append(batch(valid_ids, fx.FRAMES))
    rng = saved_rng
    timbre, dips = args.timbre, args.dips
    say("timbre changes: %g, level dips: %g" % (timbre, dips))
    if args.attack_restrikes or args.rise_weight != 1 or args.drum_rise_weight != 1:
        say("repeated onsets with a stroke %g, without %g; rises without onset %g%s, with drums %g" % (
            args.restrike_weight, args.unseen_restrike_weight, args.rise_weight,
            " (held keys)" if args.rise_held_only else "", args.drum_rise_weight))
    total = args.minutes * 60
    while time.time() < deadline:
        progress = (time.time() - start) / total
        for group in optimiser.param_groups:
            group["lr"] = args.lr * (0.05 + 0.95 * 0.5 * (1 + np.cos(np.pi * min(progress, 1.0))))
        net.train()
        onset_loss, frame_loss = loss_of(*batch(train_ids, args.crop))
        optimiser.zero_grad()
        (onset_loss + frame_loss).backward()
        optimiser.step()
        step += 1
        if step % 100 == 0:
            net.eval()
            with torch.no_grad():
                losses = np.array([[v.item() for v in loss_of(*b)] for b in valid_batches]).mean(axis=0)
            say("step %d  %.1f min  train onset %.4f frame %.4f  validation onset %.4f frame %.4f" % (
                step, (time.time() - start) / 60, onset_loss.item(), frame_loss.item(), losses[0], losses[1]))
            if step % 500 == 0:
                save(net, args.weights)
    save(net, args.weights)
    say("%d steps, weights %s (%d bytes)" % (step, args.weights, os.path.getsize(args.weights)))


def key_rise(xb):
    """xb [B, 12, T, 264] network input -> [B, T, 88] the rise in dB of each key's middle bin in the 512-point
    fundamental from the frame two before to the one after, the larger of the frame's and the next frame's
    (0 at the edges)."""
    level = xb[:, ATTACK_CHANNEL, :, 1::3] * DB_PER_LEVEL
    rise = torch.zeros_like(level)
    rise[:, 2:-1] = level[:, 3:] - level[:, :-3]
    return torch.maximum(rise, F.pad(rise[:, 1:], (0, 0, 0, 1)))


# The frequency each channel's band reads at each bin: multiplier x the bin's pitch (a third of a key apart).
_BAND_HZ = np.array([fx.MULTIPLIERS[c % 8] for c in fx.CHANNELS])[:, None] * 440.0 * 2.0 ** (
    (21 + (np.arange(fx.BINS) - 1) / 3.0 - 69) / 12.0)[None, :]


def other_timbres(xb, ob, fb, rng, strength):
    """Changes the sound of a batch as another sound set, another instrument's body or another microphone would,
    keeping its notes: a gain that varies smoothly with frequency (a tilt in dB an octave and two resonant bumps,
    exact on these features because every channel's band reads one frequency), an independent gain for each
    partial (as an instrument with another balance of harmonics; the same for a multiplier at every resolution),
    and for half the crops the whole picture moved by up to two keys with its targets (formants then sit on other
    partials). Each crop is brought back to the level its loudest fundamental had, as the input normalisation would.
    xb [B, 12, T, 264] normalised features, ob and fb [B, T, 88]."""
    octaves = np.log2(_BAND_HZ / 500.0)
    multipliers = np.array([fx.MULTIPLIERS[c % 8] for c in fx.CHANNELS])
    fundamental = fx.CHANNELS.index(fx.FUNDAMENTAL)
    for b in range(len(xb)):
        db = rng.uniform(-6, 6) * strength * octaves
        for _ in range(2):
            centre = rng.uniform(np.log2(150 / 500.0), np.log2(6000 / 500.0))
            width = rng.uniform(0.2, 0.8)
            db = db + rng.uniform(-9, 9) * strength * np.exp(-0.5 * ((octaves - centre) / width) ** 2)
        partial = {m: (0.0 if m == 1 else rng.uniform(-4, 4) * strength) for m in fx.MULTIPLIERS}
        db = db + np.array([partial[m] for m in multipliers])[:, None]
        magnitude = fx.magnitude_of(xb[b].astype(np.float64))
        before = magnitude[fundamental].max()
        magnitude *= (10.0 ** (db / 20.0))[:, None, :]
        x = features_at_level(magnitude, before, fundamental)
        shift = int(rng.integers(-2, 3)) if rng.random() < 0.5 else 0
        if shift:
            x = np.roll(x, 3 * shift, axis=2)
            ob[b] = np.roll(ob[b], shift, axis=1)
            fb[b] = np.roll(fb[b], shift, axis=1)
            # What rolled round from the other end of the keyboard is silence.
            edge = slice(0, 3 * shift) if shift > 0 else slice(fx.BINS + 3 * shift, fx.BINS)
            x[:, :, edge] = fx.SILENT
            keys = slice(0, shift) if shift > 0 else slice(88 + shift, 88)
            ob[b][:, keys] = 0
            fb[b][:, keys] = 0
        xb[b] = np.clip(x, LOW, HIGH).astype(np.float32)
    return xb, ob, fb


def held_frames(ob, fb):
    """ob, fb [T, 88] targets -> the frames where a note is held and no note starts within 6 frames (70 ms):
    where a dip in the level teaches that a held note goes on. Most frames of the corpus hold no note, so dips
    placed anywhere mostly fell on silence and taught nothing about held notes."""
    started = np.convolve((ob >= 0.75).any(axis=1).astype(np.float64), np.ones(13), mode="same") > 0
    return np.where((fb > 0.5).any(axis=1) & ~started)[0]


def level_dips(x, rng, held):
    """x [12, T, 264] normalised features -> the same sound whose level, in every band alike, dips by 6-20 dB
    over 20-120 ms and comes back (one to three times, centred on the frames `held` where there are any), or
    swings in a tremolo of 3-8 Hz up to 6 dB deep, as a looped or layered sample, a fader or a player's breath
    would."""
    frames = x.shape[1]
    t = np.arange(frames) * fx.HOP / fx.RATE
    gain = np.ones(frames)
    if rng.random() < 0.75:
        for _ in range(int(rng.integers(1, 4))):
            floor = 10 ** (-rng.uniform(6.0, 20.0) / 20)
            centre = t[rng.choice(held)] if len(held) else rng.uniform(0, t[-1])
            width = rng.uniform(0.02, 0.12)
            gain *= 1 - (1 - floor) * np.exp(-0.5 * ((t - centre) / width) ** 2)
    else:
        depth = 1 - 10 ** (-rng.uniform(1.0, 6.0) / 20)
        gain *= 1 - depth * (0.5 + 0.5 * np.sin(2 * np.pi * rng.uniform(3.0, 8.0) * t + rng.uniform(0, 2 * np.pi)))
    magnitude = fx.magnitude_of(x.astype(np.float64)) * gain[None, :, None]
    return np.clip((np.log(magnitude + fx.FLOOR) + 4.6) / 2.5, LOW, HIGH).astype(np.float32)


def tile_in_room(task):
    """(cached features, their scale, seed) -> the tile in a room, cached as LOW..HIGH in 16 bits."""
    cached, scale, seed = task
    return quantise(room_on_features(dequantise(cached, scale), np.random.default_rng(seed)))


def room_on_features(x, rng):
    """x [12, T, 264] normalised features -> the same heard in a room: to each band's power a tail that
    decays at the band's own rate (RT60 0.3-3 s, the highs dying 0.35-0.9 times as fast above 1-5 kHz), begins
    after a pre-delay of 0-2 frames, holds -10 to +6 dB of the dry power when a tone is held, and fluctuates as
    a diffuse tail does (a gamma-distributed power, smooth over a few frames). Reverberation keeps each partial's
    frequency, so every band hears its own tail. Brought back to its loudest fundamental's level."""
    rt60 = rng.uniform(0.3, 3.0)
    high = rng.uniform(0.35, 0.9)
    split_hz = rng.uniform(1000, 5000)
    rt = rt60 * (high + (1 - high) / (1 + (_BAND_HZ / split_hz) ** 2))
    a = np.exp(-6.9 * fx.HOP / fx.RATE / rt)[:, None, :]
    share = 10 ** (rng.uniform(-10.0, 6.0) / 10)
    delay = int(rng.integers(0, 3))
    fundamental = fx.CHANNELS.index(fx.FUNDAMENTAL)
    magnitude = fx.magnitude_of(x.astype(np.float64))
    before = magnitude[fundamental].max()
    power = magnitude ** 2
    frames = x.shape[1]
    n = np.arange(frames)[None, :, None]
    response = np.where(n >= delay, (1 - a) * a ** np.maximum(n - delay, 0), 0.0)
    size = 2 * frames
    tail = np.fft.irfft(np.fft.rfft(power, size, axis=1) * np.fft.rfft(response, size, axis=1), size, axis=1)
    tail = np.maximum(tail[:, :frames], 0.0)
    shape = rng.uniform(2.0, 6.0)
    speckle = rng.gamma(shape, 1 / shape, tail.shape)
    speckle = (speckle + np.roll(speckle, 1, 1) + np.roll(speckle, 2, 1) + np.roll(speckle, 3, 1)) / 4
    magnitude = np.sqrt(power + share * tail * speckle)
    return np.clip(features_at_level(magnitude, before, fundamental), LOW, HIGH).astype(np.float32)


def features_at_level(magnitude, before, fundamental):
    """magnitude [12, T, 264] (changed in place) -> its normalised features, brought back to the level `before`
    of the loudest fundamental that the sound had before it was changed, as the input normalisation would."""
    after = magnitude[fundamental].max()
    if after > 0 and before > 0:
        magnitude *= before / after
    return (np.log(magnitude + fx.FLOOR) + 4.6) / 2.5


def save(net, path):
    state = {name: value.detach().numpy().astype(np.float32) for name, value in net.state_dict().items()}
    np.savez(path + ".tmp.npz", **state)
    os.replace(path + ".tmp.npz", path)


if __name__ == "__main__":
    main()
