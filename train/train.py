#!/usr/bin/python3
"""Trains the policy and value networks on record files and writes both weight files.

    train/train.py --policy P.dat... --value V.dat... --out RUN [options]

One tower with both heads learns move distributions (cross-entropy over the 64 squares against
the move played, from policy records, or against the root's visit shares, from visit records)
and the results (the logistic of the value head against 1 won, 0.5 drawn, 0 lost, from the side
to move). Every batch draws one of the board's eight symmetries for each record. A share of the
records (whole runs of 64, about a game each) is held out; after every epoch the held-out policy
loss, move accuracy, value loss and value accuracy go to RUN/metrics.csv and both weight files
to RUN/. Records of earlier generations (--old-policy, --old-value) add a sample of them to each
epoch. RUN/checkpoint.pt is written every few minutes, at the end of every epoch, and when
Ctrl-C or SIGTERM stops the run (after the step in hand); every file is written whole (under a
temporary name, then renamed). A run started again with the same arguments goes on from the
checkpoint. A RUN folder that cannot be written stops the run before it trains.

--procs N trains in N processes on this machine, --rank R --world-size W --master HOST:PORT in
one process per machine (torch.distributed, gloo): each step's batch is split among them.
"""
import argparse
import csv
import datetime
import io
import math
import os
import random
import signal
import socket
import sys
import threading
import time
from typing import NamedTuple

import numpy as np
import torch
import torch.distributed as dist
import torch.multiprocessing as tmp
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
    """planes (N, C, 8, 8) float under symmetry sym (N,) of each record."""
    n = planes.shape[0]
    idx = INVERSE[sym].view(n, 1, 64).expand(n, planes.shape[1], 64)
    return planes.reshape(n, -1, 64).gather(2, idx).view_as(planes)


def transform_squares(values, sym):
    """values (N, 64) over the squares (a move distribution) under symmetry sym (N,): the same
    gather as transform's, so a target moves with its planes."""
    return values.gather(1, INVERSE[sym])


POLICY_TYPES = (records.POLICY, records.VISITS)


class Stream:
    """The records of several files as one indexable set, read through their mappings."""

    def __init__(self, paths, rtype):
        self.files = records.load_all(paths, rtype)
        self.starts = np.cumsum([0] + [f.count for f in self.files])
        self.count = int(self.starts[-1])

    def batch(self, idx):
        """(planes float (N, 6, 8, 8), heads int (N, 3), targets) of the records idx; targets is
        the move distribution (N, 64) of policy and visit records (the move played alone, or
        the visit counts over their sum), None for value records."""
        idx = np.asarray(idx)
        order = np.argsort(idx, kind="stable")
        sorted_idx = idx[order]
        which = np.searchsorted(self.starts, sorted_idx, side="right") - 1
        planes = np.empty((len(idx), records.PLANES, 8, 8), np.uint8)
        heads = np.empty((len(idx), 3), np.int32)
        targets = None
        if self.files and self.files[0].type in POLICY_TYPES:
            targets = np.zeros((len(idx), 64), np.float32)
        for f in np.unique(which):
            sel = which == f
            local = sorted_idx[sel] - self.starts[f]
            rec, at = self.files[f], order[sel]
            planes[at] = rec.planes[local]
            heads[at] = rec.head[local]
            if rec.type == records.VISITS:
                targets[at] = rec.counts[local] / heads[at, 1:2].astype(np.float32)
            elif rec.type == records.POLICY:
                targets[at, heads[at, 0]] = 1.0
        planes = torch.from_numpy(planes).float().div_(255.0)
        return planes, torch.from_numpy(heads).long(), \
            None if targets is None else torch.from_numpy(targets)


def split(count, holdout, seed):
    """Training and held-out record numbers: runs of 64 records go one way or the other."""
    rng = np.random.default_rng(seed)
    runs = (count + 63) // 64
    held = rng.random(runs) < holdout
    mask = np.repeat(held, 64)[:count]
    return np.flatnonzero(~mask), np.flatnonzero(mask)


def old_sample_size(recent, old, share):
    """How many of `old` records join `recent` ones so that they are `share` of the whole: all
    of them when there are too few."""
    if old == 0 or share <= 0:
        return 0
    return min(old, int(round(recent * share / (1.0 - share))))


def epoch_pool(train_idx, old_start, old_count, share, rng):
    """An epoch's records: the recent training records train_idx and a sample (without
    repeats, drawn from rng) of the old records old_start..old_start + old_count - 1."""
    k = old_sample_size(len(train_idx), old_count, share)
    if k == 0:
        return train_idx
    return np.concatenate([train_idx, old_start + np.sort(rng.choice(old_count, k, replace=False))])


class Data:
    """The record streams of a run: recent records first, then the old ones, in one stream of
    each kind; the recent ones split into training and held-out records."""

    def __init__(self, a):
        self.sp = Stream(a.policy + a.old_policy, POLICY_TYPES)
        self.sv = Stream(a.value + a.old_value, records.VALUE)
        self.recent_p = int(self.sp.starts[len(a.policy)])
        self.recent_v = int(self.sv.starts[len(a.value)])
        self.old_p, self.old_v = self.sp.count - self.recent_p, self.sv.count - self.recent_v
        self.share = a.old_share
        self.ptrain, self.pheld = split(self.recent_p, a.holdout, a.seed)
        self.vtrain, self.vheld = split(self.recent_v, a.holdout, a.seed + 1)

    def sizes(self):
        return [self.recent_p, self.recent_v, self.old_p, self.old_v]

    def epoch_records(self):
        """Policy records in an epoch (the recent training ones and the old sample)."""
        return len(self.ptrain) + old_sample_size(len(self.ptrain), self.old_p, self.share)

    def orders(self, seed, epoch, steps, batch):
        """The epoch's policy and value records in training order: the policy records once
        each, the value records repeated or cut to the same number of steps."""
        rng = np.random.default_rng([seed, epoch])
        old_rng = np.random.default_rng([seed, epoch, 2])
        ppool = epoch_pool(self.ptrain, self.recent_p, self.old_p, self.share, old_rng)
        vpool = epoch_pool(self.vtrain, self.recent_v, self.old_v, self.share, old_rng)
        porder = rng.permutation(ppool)
        vorder = np.resize(rng.permutation(vpool), steps * batch)
        return porder, vorder


class Sums(NamedTuple):
    """A batch's summed policy and value losses (tensors), the moves its policy head guessed,
    the decided results its value head called right, and the decided results."""
    policy: torch.Tensor
    move_hits: int
    value: torch.Tensor
    value_hits: int
    decided: int


class Losses(NamedTuple):
    """One batch's mean policy and value losses (tensors) and the counts of Sums."""
    policy: torch.Tensor
    move_hits: int
    value: torch.Tensor
    value_hits: int
    decided: int


def batch_sums(net, stream_p, stream_v, pidx, vidx, psym=None, vsym=None):
    """The Sums of policy records pidx and value records vidx, each turned by its symmetry in
    psym and vsym (int arrays) when they are given. A move counts as guessed when the most
    likely square is the move played (head word 0), whatever the target distribution."""
    xp, hp, tp = stream_p.batch(pidx)
    xv, hv, _ = stream_v.batch(vidx)
    move, lv = hp[:, 0], hv[:, 0]
    if psym is not None:
        sp, sv = torch.from_numpy(np.asarray(psym)), torch.from_numpy(np.asarray(vsym))
        xp, xv = transform(xp, sp), transform(xv, sv)
        tp = transform_squares(tp, sp)
        move = PERM[sp, move]
    x = torch.cat([xp, xv]).contiguous(memory_format=torch.channels_last)
    pl, vl = net(x)
    pl, vl = pl[: len(pidx)].float(), vl[len(pidx):].float()
    decided = lv != 0
    return Sums(policy=F.cross_entropy(pl, tp, reduction="sum"),
                move_hits=(pl.argmax(1) == move).sum().item(),
                value=F.binary_cross_entropy_with_logits(vl, (lv.float() + 1.0) / 2.0,
                                                         reduction="sum"),
                value_hits=((vl > 0) == (lv > 0))[decided].sum().item(),
                decided=int(decided.sum().item()))


def losses(net, stream_p, stream_v, pidx, vidx, sym_rng=None):
    """The Losses of a batch: policy records pidx and value records vidx, each turned by a
    symmetry drawn from sym_rng when one is given."""
    psym = vsym = None
    if sym_rng is not None:
        psym, vsym = sym_rng.integers(0, 8, len(pidx)), sym_rng.integers(0, 8, len(vidx))
    b = batch_sums(net, stream_p, stream_v, pidx, vidx, psym, vsym)
    return Losses(b.policy / max(1, len(pidx)), b.move_hits, b.value / max(1, len(vidx)),
                  b.value_hits, b.decided)


def evaluate(net, stream_p, stream_v, pheld, vheld, batch, bf16):
    """Sums over the first n held-out records of each kind (n the smaller count): policy loss,
    move hits, value loss, value hits, decided results; and n."""
    net.eval()
    n = min(len(pheld), len(vheld))
    tot = np.zeros(5)
    with torch.no_grad(), torch.autocast("cpu", dtype=torch.bfloat16, enabled=bf16):
        for a in range(0, n, batch):
            pi, vi = pheld[a:min(n, a + batch)], vheld[a:min(n, a + batch)]
            b = batch_sums(net, stream_p, stream_v, pi, vi)
            tot += [b.policy.item(), b.move_hits, b.value.item(), b.value_hits, b.decided]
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
    ap.add_argument("--policy", nargs="+", required=True,
                    help="policy (type 6026) or visit (type 6400) record files, mixed at will")
    ap.add_argument("--value", nargs="+", required=True, help="value record files (type 6201)")
    ap.add_argument("--old-policy", nargs="+", default=[], metavar="FILE",
                    help="earlier generations' policy or visit records, sampled each epoch")
    ap.add_argument("--old-value", nargs="+", default=[], metavar="FILE",
                    help="earlier generations' value records, sampled each epoch")
    ap.add_argument("--old-share", type=float, default=None,
                    help="the old records' share of each epoch (default 0.25)")
    ap.add_argument("--out", required=True, help="the run's folder")
    ap.add_argument("--epochs", type=int, default=4)
    ap.add_argument("--batch", type=int, default=256,
                    help="records of each kind per step (over all the processes)")
    ap.add_argument("--lr", type=float, default=2e-3, help="peak learning rate (AdamW)")
    ap.add_argument("--weight-decay", type=float, default=1e-4)
    ap.add_argument("--value-weight", type=float, default=1.0, help="the value loss's share")
    ap.add_argument("--holdout", type=float, default=0.03)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=None,
                    help="threads of each process (default: the cores over the processes)")
    ap.add_argument("--init", nargs=2, metavar=("POLICY", "VALUE"),
                    help="start from these weight files instead of random weights")
    ap.add_argument("--bf16", choices=("auto", "yes", "no"), default="auto",
                    help="compute in bfloat16 (weights stay float32); auto: where the CPU has it")
    ap.add_argument("--checkpoint-minutes", type=float, default=5.0)
    ap.add_argument("--max-steps", type=int, default=0, help="stop after this many steps (tests)")
    ap.add_argument("--procs", type=int, default=1,
                    help="training processes on this machine (torch.distributed, gloo)")
    ap.add_argument("--rank", type=int, default=None,
                    help="this process's rank when one process runs on each machine")
    ap.add_argument("--world-size", type=int, default=None, help="the processes on all machines")
    ap.add_argument("--master", metavar="HOST:PORT",
                    help="where rank 0 listens (rank 0 itself included)")
    ap.add_argument("--init-timeout", type=float, default=120.0,
                    help="seconds to wait for every process to join the training")
    # For the trainer's tests only: a small tower, each process's final weights in
    # RUN/rank-R.pt, and a SIGTERM that rank R sends itself after its step S.
    ap.add_argument("--test-tower", type=int, nargs=2, default=[model.CH, model.BLOCKS],
                    help=argparse.SUPPRESS)
    ap.add_argument("--test-rank-state", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--test-signal", type=int, nargs=2, metavar=("R", "S"),
                    help=argparse.SUPPRESS)
    a = ap.parse_args(argv)
    if (a.old_policy or a.old_value) and a.old_share is None:
        a.old_share = 0.25
    if a.old_share is not None and not 0 <= a.old_share < 1:
        ap.error("--old-share must be at least 0 and below 1")
    a.old_share = a.old_share or 0.0
    multi = [a.rank is not None, a.world_size is not None, a.master is not None]
    if any(multi) and not all(multi):
        ap.error("--rank, --world-size and --master go together")
    if all(multi):
        if a.procs != 1:
            ap.error("--procs and --rank exclude each other: one process per machine")
        if a.world_size < 1 or not 0 <= a.rank < a.world_size:
            ap.error("--rank must be at least 0 and below --world-size")
        host, _, port = a.master.rpartition(":")
        if not host or not port.isdigit():
            ap.error("--master must be HOST:PORT")
    if a.procs < 1:
        ap.error("--procs must be at least 1")
    world = a.world_size if a.world_size is not None else a.procs
    if a.batch < world:
        ap.error(f"--batch {a.batch} is less than a record for each of the {world} processes")
    if a.threads is None:
        a.threads = max(1, (os.cpu_count() or 2) // a.procs)
    return a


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


# Longest wait of one process for the others inside the run (rank 0's evaluation, export and
# checkpoint at an epoch's end): a process lost past that fails the others.
STEP_TIMEOUT = datetime.timedelta(hours=1)


class Group:
    """This process among the training processes: rank, world size and the gloo group (None
    for a run in one process, where every exchange is the process's own figures)."""

    def __init__(self, rank=0, world=1, group=None):
        self.rank, self.world, self.group = rank, world, group

    def share(self, n):
        """This rank's slice of a batch of n records."""
        return slice(self.rank * n // self.world, (self.rank + 1) * n // self.world)

    def step_figures(self, figures, signum):
        """Every process's step figures summed, and the stop signal any of them got (or None):
        one exchange, so all processes stop after the same step."""
        if self.world == 1:
            return np.array(figures, dtype=float), signum
        t = torch.tensor(list(figures) + [signum or 0], dtype=torch.float64)
        out = [torch.empty_like(t) for _ in range(self.world)]
        dist.all_gather(out, t, group=self.group)
        every = torch.stack(out).numpy()
        return every[:, :-1].sum(axis=0), int(every[:, -1].max()) or None

    def agree_stop(self, signum):
        return self.step_figures([], signum)[1]

    def from_rank0(self, obj):
        """Rank 0's obj on every process."""
        if self.world == 1:
            return obj
        box = [obj]
        dist.broadcast_object_list(box, src=0, group=self.group)
        return box[0]

    def gather(self, obj):
        if self.world == 1:
            return [obj]
        out = [None] * self.world
        dist.all_gather_object(out, obj, group=self.group)
        return out


def join_group(rank, world, master, timeout):
    """Joins the training processes at master (HOST:PORT, where rank 0 listens); exits with one
    line when they are not all there within timeout seconds."""
    try:
        dist.init_process_group("gloo", init_method=f"tcp://{master}", rank=rank,
                                world_size=world, timeout=datetime.timedelta(seconds=timeout))
    except (RuntimeError, TimeoutError, ValueError, OSError) as e:
        sys.exit(f"train: rank {rank} of {world}: the training processes did not all meet at "
                 f"{master} within {timeout:g} s ({str(e).strip().splitlines()[0]})")
    # The joining timeout is short; steps may wait for rank 0's epoch end much longer.
    return Group(rank, world, dist.new_group(backend="gloo", timeout=STEP_TIMEOUT))


class Run:
    """The network, its optimiser and schedule, and where the run is: what a checkpoint holds.

    A checkpoint is a dict: "net", "opt" and "sched" (the state dicts), "epoch" (epochs done),
    "step" (steps done in the next one), "rows" (the metrics rows so far), "args" (the command
    line's), "sums" and "summed" (the epoch's training sums so far and their steps) and "sym"
    (the symmetry generator's state in the epoch, None at its start): a run stopped mid-epoch
    goes on exactly as it would have (an epoch's record order and old sample follow from the
    seed and the epoch). Checkpoints of older trainers lack the last three; their run goes on
    with fresh sums and a generator seeded by the step.
    """

    def __init__(self, a, steps_per_epoch):
        self.a, self.steps_per_epoch = a, steps_per_epoch
        self.path = os.path.join(a.out, "checkpoint.pt")
        net = model.Net(*a.test_tower)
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

    def checkpoint_bytes(self):
        """The checkpoint file's bytes, or None when there is none."""
        try:
            with open(self.path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def resume(self, data):
        """Goes on from a checkpoint's bytes (None: there is none); True if there was one."""
        if data is None:
            return False
        ck = torch.load(io.BytesIO(data))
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


def train_epoch(run, ddp, data, group, bf16, stop):
    """Trains the current epoch from run.step to its end. Returns None, or the stop signal's
    number (0 for --max-steps) with the checkpoint written, when it stopped early."""
    a = run.a
    porder, vorder = data.orders(a.seed, run.epoch, run.steps_per_epoch, a.batch)
    if run.sym_rng is None:
        run.sym_rng = np.random.default_rng([a.seed, run.epoch, run.step, 1])
    t0, n0 = time.monotonic(), run.step
    last_save = t0
    while run.step < run.steps_per_epoch:
        s = run.step * a.batch
        pidx, vidx = porder[s:s + a.batch], vorder[s:s + a.batch]
        # Every process draws the whole batch's symmetries and takes its share with its records.
        psym, vsym = run.sym_rng.integers(0, 8, len(pidx)), run.sym_rng.integers(0, 8, len(vidx))
        ps, vs = group.share(len(pidx)), group.share(len(vidx))
        with torch.autocast("cpu", dtype=torch.bfloat16, enabled=bf16):
            b = batch_sums(ddp, data.sp, data.sv, pidx[ps], vidx[vs], psym[ps], vsym[vs])
        # The processes' gradients are averaged: each one's share of the batch's mean loss,
        # times their number, makes the average the gradient of the whole batch's mean.
        loss = (b.policy / len(pidx) + a.value_weight * b.value / len(vidx)) * group.world
        run.opt.zero_grad(set_to_none=True)
        loss.backward()
        run.opt.step()
        run.sched.step()
        run.step += 1
        run.steps_done += 1
        if a.test_signal and a.test_signal == [group.rank, run.steps_done]:
            os.kill(os.getpid(), signal.SIGTERM)
        tot, signum = group.step_figures(
            [b.policy.item(), b.move_hits, b.value.item(), b.value_hits, b.decided], stop.signum)
        run.sums += [tot[0] / len(pidx), tot[1] / len(pidx), tot[2] / len(vidx), tot[3], tot[4]]
        run.summed += 1
        k = run.summed
        if group.rank == 0:
            rate_s = (run.step - n0) * a.batch * 2 / max(1e-9, time.monotonic() - t0)
            eta = (run.steps_per_epoch - run.step) * a.batch * 2 / max(rate_s, 1e-9)
            bar(run.step, run.steps_per_epoch,
                f"epoch {run.epoch + 1}/{a.epochs} step {run.step}/{run.steps_per_epoch} "
                f"policy {run.sums[0] / k:.3f} ({100 * run.sums[1] / k:.1f}%) "
                f"value {run.sums[2] / k:.3f} {rate_s:.0f} records/s, {eta / 60:.0f} min left ")
        if group.world == 1:
            signum = stop.signum  # nothing to agree on: a signal up to now stops after this step
        if signum is not None or (a.max_steps and run.steps_done >= a.max_steps):
            if group.rank == 0:
                run.save()
                print(file=sys.stderr)
            return signum or 0
        if group.rank == 0 and time.monotonic() - last_save > 60 * a.checkpoint_minutes:
            run.save()
            last_save = time.monotonic()
    return None


def end_epoch(run, data, group, bf16):
    """The held-out figures of the epoch just trained, as a metrics row; then both weight files,
    the checkpoint (at the next epoch's start) and metrics.csv, and the epoch's line. Rank 0
    alone evaluates and writes; the others only move on to the next epoch."""
    if group.rank == 0:
        held, n = evaluate(run.net, data.sp, data.sv, data.pheld, data.vheld, 512, bf16)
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
    if group.rank != 0:
        return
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


def load_data(a):
    try:
        data = Data(a)
    except records.RecordError as e:
        sys.exit(f"train: {e}")
    if data.recent_p == 0 or data.recent_v == 0:
        sys.exit("train: no policy or no value records")
    return data


class Outcome(NamedTuple):
    rows: list
    signum: int  # the signal that stopped the run before its end, or None
    epoch: int
    step: int
    path: str


def train_process(a, group, stop, data=None):
    """This process's part of the run, from its checkpoint (rank 0's) to its end or a stop."""
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    random.seed(a.seed)
    bf16 = a.bf16 == "yes" or (a.bf16 == "auto" and has_bf16())
    data = data or load_data(a)
    sizes = group.gather(data.sizes())
    if any(s != sizes[0] for s in sizes):
        sys.exit(f"train: rank {group.rank}: the processes read different records (policy, value, "
                 f"old policy and old value records of each rank: {sizes})")
    run = Run(a, max(1, data.epoch_records() // a.batch))
    if run.resume(group.from_rank0(run.checkpoint_bytes() if group.rank == 0 else None)) \
            and group.rank == 0:
        print(f"train: going on from epoch {run.epoch + 1}, step {run.step}", file=sys.stderr)
    ddp = run.net
    if group.world > 1:
        ddp = torch.nn.parallel.DistributedDataParallel(run.net, process_group=group.group,
                                                        broadcast_buffers=False)
    if group.rank == 0:
        old = f", {data.old_p} old policy and {data.old_v} old value records (a share of " \
              f"{a.old_share:g})" if data.old_p or data.old_v else ""
        procs = f" in {group.world} processes" if group.world > 1 else ""
        print(f"train: {data.recent_p} policy and {data.recent_v} value records ({len(data.pheld)} "
              f"and {len(data.vheld)} held out){old}, {run.steps_per_epoch} steps an epoch of "
              f"{a.batch}, {'bfloat16' if bf16 else 'float32'} on {a.threads} threads{procs}",
              file=sys.stderr)
    signum = None
    while run.epoch < a.epochs:
        signum = train_epoch(run, ddp, data, group, bf16, stop)
        if signum is not None:
            break
        end_epoch(run, data, group, bf16)
        signum = group.agree_stop(stop.signum)
        if signum is not None:
            break
    if a.test_rank_state:
        torch.save(run.net.state_dict(), os.path.join(a.out, f"rank-{group.rank}.pt"))
    # A signal during the last epoch's evaluation stops nothing: the run is whole.
    stopped = signum if signum and run.epoch < a.epochs else None
    return Outcome(run.rows, stopped, run.epoch, run.step, run.path)


def finish(outcome):
    """The run's metrics rows, or the exit of a run stopped by a signal, with its line."""
    if outcome.signum is None:
        return outcome.rows
    print(f"train: stopped by {signal.Signals(outcome.signum).name} in epoch {outcome.epoch + 1} "
          f"at step {outcome.step}; {outcome.path} written, the same command goes on from there",
          file=sys.stderr)
    raise SystemExit(128 + outcome.signum)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _spawned(rank, a, port, results):
    """One of --procs processes (started by torch.multiprocessing.spawn)."""
    # Signals from the terminal go to the first process alone, which passes each one on once.
    os.setpgrp()
    with StopSignals() as stop:
        try:
            group = join_group(rank, a.procs, f"127.0.0.1:{port}", a.init_timeout)
            outcome = train_process(a, group, stop)
            dist.barrier(group.group)
            dist.destroy_process_group()
        except SystemExit as e:
            if isinstance(e.code, str):
                results.put(("error", e.code))
            raise SystemExit(1)
    if rank == 0:
        results.put(("done", outcome))


def run_procs(a):
    """--procs N: N processes on this machine, the first one's outcome."""
    ctx = tmp.get_context("spawn")
    results = ctx.SimpleQueue()
    port = free_port()
    # The processes start with the two signals ignored and take them on once they can stop
    # cleanly; meanwhile this one passes each signal on to all of them.
    saved = {s: signal.signal(s, signal.SIG_IGN) for s in (signal.SIGINT, signal.SIGTERM)}
    try:
        procs = tmp.spawn(_spawned, args=(a, port, results), nprocs=a.procs, join=False)

        def pass_on(signum, frame):
            for p in procs.processes:
                if p.is_alive():
                    os.kill(p.pid, signum)

        for s in saved:
            signal.signal(s, pass_on)
        try:
            while not procs.join():
                pass
        except (tmp.ProcessExitedException, tmp.ProcessRaisedException) as e:
            while not results.empty():
                kind, what = results.get()
                if kind == "error":
                    sys.exit(what)
            sys.exit(f"train: a training process failed: {str(e).strip()}")
    finally:
        for s, h in saved.items():
            signal.signal(s, h)
    while not results.empty():
        kind, what = results.get()
        if kind == "done":
            return finish(what)
    # The processes ended without an outcome: a second signal stopped them at once.
    raise KeyboardInterrupt


def main(argv=None):
    a = parse_args(argv)
    if a.rank is None or a.rank == 0:
        check_out(a.out)
    if a.procs > 1:
        load_data(a)  # refused records stop the run here, with their line
        return run_procs(a)
    with StopSignals() as stop:
        group = Group()
        if a.rank is not None:
            group = join_group(a.rank, a.world_size, a.master, a.init_timeout)
        outcome = train_process(a, group, stop)
        if group.world > 1:
            dist.barrier(group.group)
            dist.destroy_process_group()
    if group.rank != 0 and outcome.signum is not None:
        raise SystemExit(128 + outcome.signum)
    return finish(outcome)


def write_metrics(path, rows):
    text = io.StringIO(newline="")
    w = csv.DictWriter(text, fieldnames=list(rows[0]))
    w.writeheader()
    w.writerows(rows)
    atomic.write_file(path, lambda f: f.write(text.getvalue().encode()))


if __name__ == "__main__":
    main()
