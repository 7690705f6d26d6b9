#!/usr/bin/python3
"""Trains the policy and value networks on record files and writes both weight files.

    train/train.py --policy P.dat... --value V.dat... --out RUN [options]

One tower with both heads learns the moves played (cross-entropy over the 64 squares) and the
results (the logistic of the value head against 1 won, 0.5 drawn, 0 lost, from the side to
move). Every batch draws one of the board's eight symmetries for each record. A share of the
records (whole runs of 64, about a game each) is held out; after every epoch the held-out policy
loss, move accuracy, value loss and value accuracy go to RUN/metrics.csv and both weight files
to RUN/. RUN/checkpoint.pt is written every few minutes, at the end of every epoch, and when
Ctrl-C or SIGTERM stops the run (after the step in hand); every file is written whole (under a
temporary name, then renamed). A run started again with the same arguments goes on from the
checkpoint. A RUN folder that cannot be written stops the run before it trains.
"""
import argparse
import csv
import io
import math
import os
import random
import signal
import sys
import threading
import time
from typing import NamedTuple

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atomic  # noqa: E402
import model  # noqa: E402
import records  # noqa: E402

# perm[t][s]: the image of square s under symmetry t (bit 0 transposes, bit 1 flips the rows,
# bit 2 the columns); inverse[t][d]: the square whose image is d.
_PERM = np.zeros((8, 64), np.int64)
for _t in range(8):
    for _s in range(64):
        _r, _c = divmod(_s, 8)
        if _t & 1:
            _r, _c = _c, _r
        if _t & 2:
            _r = 7 - _r
        if _t & 4:
            _c = 7 - _c
        _PERM[_t, _s] = 8 * _r + _c
_INVERSE = np.argsort(_PERM, axis=1)
PERM, INVERSE = torch.from_numpy(_PERM), torch.from_numpy(_INVERSE)


def transform(planes, sym):
    """planes (N, 6, 8, 8) float under symmetry sym (N,) of each record."""
    n = planes.shape[0]
    idx = INVERSE[sym].view(n, 1, 64).expand(n, planes.shape[1], 64)
    return planes.reshape(n, -1, 64).gather(2, idx).view_as(planes)


class Stream:
    """The records of several files as one indexable set, read through their mappings."""

    def __init__(self, paths, rtype):
        self.files = records.load_all(paths, rtype)
        self.starts = np.cumsum([0] + [f.count for f in self.files])
        self.count = int(self.starts[-1])

    def batch(self, idx):
        """(planes float (N, 6, 8, 8), heads int (N, 3)) of the records idx."""
        idx = np.asarray(idx)
        order = np.argsort(idx, kind="stable")
        sorted_idx = idx[order]
        which = np.searchsorted(self.starts, sorted_idx, side="right") - 1
        planes = np.empty((len(idx), records.PLANES, 8, 8), np.uint8)
        heads = np.empty((len(idx), 3), np.int32)
        for f in np.unique(which):
            sel = which == f
            local = sorted_idx[sel] - self.starts[f]
            planes[order[sel]] = self.files[f].planes[local]
            heads[order[sel]] = self.files[f].head[local]
        return torch.from_numpy(planes).float().div_(255.0), torch.from_numpy(heads).long()


def split(count, holdout, seed):
    """Training and held-out record numbers: runs of 64 records go one way or the other."""
    rng = np.random.default_rng(seed)
    runs = (count + 63) // 64
    held = rng.random(runs) < holdout
    mask = np.repeat(held, 64)[:count]
    return np.flatnonzero(~mask), np.flatnonzero(mask)


class Losses(NamedTuple):
    """One batch's policy and value losses (tensors), the moves its policy head guessed, the
    decided results its value head called right, and the decided results."""
    policy: torch.Tensor
    move_hits: int
    value: torch.Tensor
    value_hits: int
    decided: int


def losses(net, stream_p, stream_v, pidx, vidx, sym_rng=None):
    """The Losses of a batch: policy records pidx and value records vidx, each turned by a
    symmetry drawn from sym_rng when one is given."""
    xp, hp = stream_p.batch(pidx)
    xv, hv = stream_v.batch(vidx)
    tp, lv = hp[:, 0], hv[:, 0]
    if sym_rng is not None:
        sp = torch.from_numpy(sym_rng.integers(0, 8, len(pidx)))
        sv = torch.from_numpy(sym_rng.integers(0, 8, len(vidx)))
        xp, xv = transform(xp, sp), transform(xv, sv)
        tp = PERM[sp, tp]
    x = torch.cat([xp, xv]).contiguous(memory_format=torch.channels_last)
    pl, vl = net(x)
    pl, vl = pl[: len(pidx)].float(), vl[len(pidx):].float()
    decided = lv != 0
    return Losses(policy=F.cross_entropy(pl, tp),
                  move_hits=(pl.argmax(1) == tp).sum().item(),
                  value=F.binary_cross_entropy_with_logits(vl, (lv.float() + 1.0) / 2.0),
                  value_hits=((vl > 0) == (lv > 0))[decided].sum().item(),
                  decided=int(decided.sum().item()))


def evaluate(net, stream_p, stream_v, pheld, vheld, batch, bf16):
    """Sums over the first n held-out records of each kind (n the smaller count): policy loss,
    move hits, value loss, value hits, decided results; and n."""
    net.eval()
    n = min(len(pheld), len(vheld))
    tot = np.zeros(5)
    with torch.no_grad(), torch.autocast("cpu", dtype=torch.bfloat16, enabled=bf16):
        for a in range(0, n, batch):
            pi, vi = pheld[a:min(n, a + batch)], vheld[a:min(n, a + batch)]
            b = losses(net, stream_p, stream_v, pi, vi)
            tot += [b.policy.item() * len(pi), b.move_hits, b.value.item() * len(vi),
                    b.value_hits, b.decided]
    net.train()
    return tot, n


_last_bar = [0.0]


def bar(done, total, text):
    """The progress line, redrawn at most twice a second (and at the end)."""
    now = time.monotonic()
    if done < total and now - _last_bar[0] < 0.5:
        return
    _last_bar[0] = now
    width = 30
    filled = int(width * done / max(total, 1))
    sys.stderr.write(f"\r[{'#' * filled}{' ' * (width - filled)}] {text}")
    sys.stderr.flush()


def has_bf16():
    try:
        with open("/proc/cpuinfo") as f:
            return "avx512_bf16" in f.read()
    except OSError:
        return False


def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--policy", nargs="+", required=True, help="policy record files (type 6026)")
    ap.add_argument("--value", nargs="+", required=True, help="value record files (type 6201)")
    ap.add_argument("--out", required=True, help="the run's folder")
    ap.add_argument("--epochs", type=int, default=4)
    ap.add_argument("--batch", type=int, default=256, help="records of each kind per step")
    ap.add_argument("--lr", type=float, default=2e-3, help="peak learning rate (AdamW)")
    ap.add_argument("--weight-decay", type=float, default=1e-4)
    ap.add_argument("--value-weight", type=float, default=1.0, help="the value loss's share")
    ap.add_argument("--holdout", type=float, default=0.03)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--init", nargs=2, metavar=("POLICY", "VALUE"),
                    help="start from these weight files instead of random weights")
    ap.add_argument("--bf16", choices=("auto", "yes", "no"), default="auto",
                    help="compute in bfloat16 (weights stay float32); auto: where the CPU has it")
    ap.add_argument("--checkpoint-minutes", type=float, default=5.0)
    ap.add_argument("--max-steps", type=int, default=0, help="stop after this many steps (tests)")
    return ap.parse_args(argv)


def check_out(folder):
    """Makes the run's folder and writes a file there once, so that a folder which cannot take
    the checkpoint stops the run now rather than at its first save."""
    if os.path.exists(folder) and not os.path.isdir(folder):
        sys.exit(f"train: {folder}: not a folder")
    try:
        os.makedirs(folder, exist_ok=True)
        probe = os.path.join(folder, ".write-test")
        atomic.write_file(probe, lambda f: f.write(b"kelmo\n"))
        os.unlink(probe)
    except OSError as e:
        sys.exit(f"train: {folder}: cannot write there ({e.strerror})")


class Run:
    """The network, its optimiser and schedule, and where the run is: what a checkpoint holds.

    A checkpoint is a dict: "net", "opt" and "sched" (the state dicts), "epoch" (epochs done),
    "step" (steps done in the next one), "rows" (the metrics rows so far), "args" (the command
    line's), "sums" and "summed" (the epoch's training sums so far and their steps) and "sym"
    (the symmetry generator's state in the epoch, None at its start): a run stopped mid-epoch
    goes on exactly as it would have. Checkpoints of older trainers lack the last three; their
    run goes on with fresh sums and a generator seeded by the step.
    """

    def __init__(self, a, steps_per_epoch):
        self.a, self.steps_per_epoch = a, steps_per_epoch
        self.path = os.path.join(a.out, "checkpoint.pt")
        net = model.Net()
        if a.init:
            model.load(net, *a.init)
        self.net = net.to(memory_format=torch.channels_last)
        self.opt = torch.optim.AdamW(self.net.parameters(), lr=a.lr, weight_decay=a.weight_decay)
        total = steps_per_epoch * a.epochs
        # Warm up over the first 2% of the steps, then a cosine down to a twentieth.
        warm = max(1, total // 50)

        def rate(step):
            if step < warm:
                return (step + 1) / warm
            f = (step - warm) / max(1, total - warm)
            return 0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * min(1.0, f)))

        self.sched = torch.optim.lr_scheduler.LambdaLR(self.opt, rate)
        self.epoch, self.step, self.rows = 0, 0, []
        # The epoch's training sums: policy loss, move share, value loss, value hits, decided.
        self.sums, self.summed = np.zeros(5), 0
        self.sym_rng = None
        self.steps_done = 0  # by this process, for --max-steps

    def resume(self):
        """Goes on from the checkpoint if there is one; True if there was."""
        if not os.path.exists(self.path):
            return False
        ck = torch.load(self.path)
        self.net.load_state_dict(ck["net"])
        self.opt.load_state_dict(ck["opt"])
        self.sched.load_state_dict(ck["sched"])
        self.epoch, self.step, self.rows = ck["epoch"], ck["step"], ck["rows"]
        if "sums" in ck:
            self.sums, self.summed = np.array(ck["sums"], dtype=float), ck["summed"]
        if ck.get("sym") is not None:
            self.sym_rng = np.random.default_rng()
            self.sym_rng.bit_generator.state = ck["sym"]
        return True

    def save(self):
        state = {"net": self.net.state_dict(), "opt": self.opt.state_dict(),
                 "sched": self.sched.state_dict(), "epoch": self.epoch, "step": self.step,
                 "rows": self.rows, "args": vars(self.a),
                 "sums": self.sums.tolist(), "summed": self.summed,
                 "sym": self.sym_rng.bit_generator.state if self.sym_rng else None}
        atomic.write_file(self.path, lambda f: torch.save(state, f))


class StopSignals:
    """While entered, SIGINT (Ctrl-C) and SIGTERM only note themselves in `signum`: the run stops
    at the end of the step in hand, whose state is whole, and saves it. A second signal raises
    KeyboardInterrupt at once (without a save: a half-done step is no state to go on from)."""

    def __init__(self):
        self.signum = None
        self.saved = {}

    def _note(self, signum, frame):
        if self.signum is not None:
            raise KeyboardInterrupt
        self.signum = signum

    def __enter__(self):
        if threading.current_thread() is threading.main_thread():
            for s in (signal.SIGINT, signal.SIGTERM):
                self.saved[s] = signal.signal(s, self._note)
        return self

    def __exit__(self, *exc):
        for s, h in self.saved.items():
            signal.signal(s, h)


def train_epoch(run, sp, sv, ptrain, vtrain, bf16, stop):
    """Trains the current epoch from run.step to its end. Returns False, with the checkpoint
    written, when it stopped early: at --max-steps, or on a signal."""
    a = run.a
    rng = np.random.default_rng([a.seed, run.epoch])
    porder = rng.permutation(ptrain)
    vorder = np.resize(rng.permutation(vtrain), run.steps_per_epoch * a.batch)
    if run.sym_rng is None:
        run.sym_rng = np.random.default_rng([a.seed, run.epoch, run.step, 1])
    t0, n0 = time.monotonic(), run.step
    last_save = t0
    while run.step < run.steps_per_epoch:
        s = run.step * a.batch
        with torch.autocast("cpu", dtype=torch.bfloat16, enabled=bf16):
            b = losses(run.net, sp, sv, porder[s:s + a.batch], vorder[s:s + a.batch], run.sym_rng)
        loss = b.policy + a.value_weight * b.value
        run.opt.zero_grad(set_to_none=True)
        loss.backward()
        run.opt.step()
        run.sched.step()
        run.sums += [b.policy.item(), b.move_hits / a.batch, b.value.item(), b.value_hits,
                     b.decided]
        run.summed += 1
        run.step += 1
        run.steps_done += 1
        k = run.summed
        rate_s = (run.step - n0) * a.batch * 2 / max(1e-9, time.monotonic() - t0)
        eta = (run.steps_per_epoch - run.step) * a.batch * 2 / max(rate_s, 1e-9)
        bar(run.step, run.steps_per_epoch,
            f"epoch {run.epoch + 1}/{a.epochs} step {run.step}/{run.steps_per_epoch} "
            f"policy {run.sums[0] / k:.3f} ({100 * run.sums[1] / k:.1f}%) "
            f"value {run.sums[2] / k:.3f} {rate_s:.0f} records/s, {eta / 60:.0f} min left ")
        if stop.signum is not None or (a.max_steps and run.steps_done >= a.max_steps):
            run.save()
            print(file=sys.stderr)
            return False
        if time.monotonic() - last_save > 60 * a.checkpoint_minutes:
            run.save()
            last_save = time.monotonic()
    return True


def end_epoch(run, sp, sv, pheld, vheld, bf16):
    """The held-out figures of the epoch just trained, as a metrics row; then both weight files,
    the checkpoint (at the next epoch's start) and metrics.csv, and the epoch's line."""
    held, n = evaluate(run.net, sp, sv, pheld, vheld, 512, bf16)
    k, npi, nvi = max(1, run.summed), max(1, n), max(1, held[4])
    row = {"epoch": run.epoch + 1, "train_policy_loss": round(run.sums[0] / k, 4),
           "train_value_loss": round(run.sums[2] / k, 4),
           "held_policy_loss": round(held[0] / npi, 4),
           "held_move_accuracy": round(held[1] / npi, 4),
           "held_value_loss": round(held[2] / npi, 4),
           "held_value_accuracy": round(held[3] / nvi, 4)}
    run.rows.append(row)
    run.epoch += 1
    run.step = 0
    run.sums, run.summed, run.sym_rng = np.zeros(5), 0, None
    model.export(run.net, run.a.out)
    run.save()
    write_metrics(os.path.join(run.a.out, "metrics.csv"), run.rows)
    if n == 0:
        print(f"\nepoch {row['epoch']}: no records held out", file=sys.stderr)
    else:
        print(f"\nepoch {row['epoch']}: held out policy loss {row['held_policy_loss']}, move "
              f"accuracy {100 * row['held_move_accuracy']:.1f}%, value loss "
              f"{row['held_value_loss']}, value accuracy "
              f"{100 * row['held_value_accuracy']:.1f}%", file=sys.stderr)


def main(argv=None):
    a = parse_args(argv)
    check_out(a.out)
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    random.seed(a.seed)
    bf16 = a.bf16 == "yes" or (a.bf16 == "auto" and has_bf16())
    try:
        sp, sv = Stream(a.policy, records.POLICY), Stream(a.value, records.VALUE)
    except records.RecordError as e:
        sys.exit(f"train: {e}")
    if sp.count == 0 or sv.count == 0:
        sys.exit("train: no policy or no value records")
    ptrain, pheld = split(sp.count, a.holdout, a.seed)
    vtrain, vheld = split(sv.count, a.holdout, a.seed + 1)
    run = Run(a, max(1, len(ptrain) // a.batch))
    if run.resume():
        print(f"train: going on from epoch {run.epoch + 1}, step {run.step}", file=sys.stderr)
    print(f"train: {sp.count} policy and {sv.count} value records ({len(pheld)} and {len(vheld)} "
          f"held out), {run.steps_per_epoch} steps an epoch of {a.batch}, "
          f"{'bfloat16' if bf16 else 'float32'} on {a.threads} threads", file=sys.stderr)
    with StopSignals() as stop:
        while run.epoch < a.epochs:
            if not train_epoch(run, sp, sv, ptrain, vtrain, bf16, stop):
                break
            end_epoch(run, sp, sv, pheld, vheld, bf16)
            if stop.signum is not None:
                break
    # A signal during the last epoch's evaluation stops nothing: the run is whole.
    if stop.signum is not None and run.epoch < a.epochs:
        print(f"train: stopped by {signal.Signals(stop.signum).name} in epoch {run.epoch + 1} "
              f"at step {run.step}; {run.path} written, the same command goes on from there",
              file=sys.stderr)
        raise SystemExit(128 + stop.signum)
    return run.rows


def write_metrics(path, rows):
    text = io.StringIO(newline="")
    w = csv.DictWriter(text, fieldnames=list(rows[0]))
    w.writeheader()
    w.writerows(rows)
    atomic.write_file(path, lambda f: f.write(text.getvalue().encode()))


if __name__ == "__main__":
    main()
