#!/usr/bin/python3
"""Trains the policy and value networks on record files and writes both weight files.

    train/train.py --policy P.dat... --value V.dat... --out RUN [options]

One tower with both heads learns the moves played (cross-entropy over the 64 squares) and the
results (the logistic of the value head against 1 won, 0.5 drawn, 0 lost, from the side to
move). Every batch draws one of the board's eight symmetries for each record. A share of the
records (whole runs of 64, about a game each) is held out; after every epoch the held-out policy
loss, move accuracy, value loss and value accuracy go to RUN/metrics.csv and both weight files
to RUN/. RUN/checkpoint.pt is written every few minutes and at the end of every epoch (always
whole: written, then renamed); a run started again with the same arguments goes on from it.
"""
import argparse
import csv
import math
import os
import random
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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


def losses(net, stream_p, stream_v, pidx, vidx, sym_rng=None):
    """Policy loss, move hits, value loss and value hits (decided results only) of a batch."""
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
    ploss = F.cross_entropy(pl, tp)
    vloss = F.binary_cross_entropy_with_logits(vl, (lv.float() + 1.0) / 2.0)
    phits = (pl.argmax(1) == tp).sum().item()
    decided = lv != 0
    vhits = ((vl > 0) == (lv > 0))[decided].sum().item()
    return ploss, phits, vloss, vhits, int(decided.sum().item())


def evaluate(net, stream_p, stream_v, pheld, vheld, batch, bf16):
    """Sums over the first n held-out records of each kind (n the smaller count): policy loss,
    move hits, value loss, value hits, decided results; and n."""
    net.eval()
    n = min(len(pheld), len(vheld))
    tot = np.zeros(5)
    with torch.no_grad(), torch.autocast("cpu", dtype=torch.bfloat16, enabled=bf16):
        for a in range(0, n, batch):
            pi, vi = pheld[a:min(n, a + batch)], vheld[a:min(n, a + batch)]
            pl, ph, vl, vh, vd = losses(net, stream_p, stream_v, pi, vi)
            tot += [pl.item() * len(pi), ph, vl.item() * len(vi), vh, vd]
    net.train()
    return tot, n


def save_checkpoint(path, state):
    tmp = f"{path}.{os.getpid()}.tmp"
    torch.save(state, tmp)
    os.replace(tmp, path)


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


def main(argv=None):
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
    a = ap.parse_args(argv)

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
    steps_per_epoch = max(1, len(ptrain) // a.batch)
    total_steps = steps_per_epoch * a.epochs
    os.makedirs(a.out, exist_ok=True)
    ckpath = os.path.join(a.out, "checkpoint.pt")

    net = model.Net()
    if a.init:
        model.load(net, *a.init)
    net = net.to(memory_format=torch.channels_last)
    opt = torch.optim.AdamW(net.parameters(), lr=a.lr, weight_decay=a.weight_decay)
    # Warm up over the first 2% of the steps, then a cosine down to a twentieth.
    warm = max(1, total_steps // 50)

    def rate(step):
        if step < warm:
            return (step + 1) / warm
        f = (step - warm) / max(1, total_steps - warm)
        return 0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * min(1.0, f)))

    sched = torch.optim.lr_scheduler.LambdaLR(opt, rate)
    epoch, step_in_epoch, rows = 0, 0, []
    if os.path.exists(ckpath):
        ck = torch.load(ckpath)
        net.load_state_dict(ck["net"])
        opt.load_state_dict(ck["opt"])
        sched.load_state_dict(ck["sched"])
        epoch, step_in_epoch, rows = ck["epoch"], ck["step"], ck["rows"]
        print(f"train: going on from epoch {epoch + 1}, step {step_in_epoch}", file=sys.stderr)
    print(f"train: {sp.count} policy and {sv.count} value records ({len(pheld)} and {len(vheld)} "
          f"held out), {steps_per_epoch} steps an epoch of {a.batch}, "
          f"{'bfloat16' if bf16 else 'float32'} on {a.threads} threads", file=sys.stderr)

    def state():
        return {"net": net.state_dict(), "opt": opt.state_dict(), "sched": sched.state_dict(),
                "epoch": epoch, "step": step_in_epoch, "rows": rows, "args": vars(a)}

    steps_done = 0
    last_save = time.monotonic()
    while epoch < a.epochs:
        rng = np.random.default_rng([a.seed, epoch])
        porder = rng.permutation(ptrain)
        vorder = np.resize(rng.permutation(vtrain), steps_per_epoch * a.batch)
        sym_rng = np.random.default_rng([a.seed, epoch, step_in_epoch, 1])
        acc = np.zeros(5)
        t0, n0 = time.monotonic(), step_in_epoch
        while step_in_epoch < steps_per_epoch:
            s = step_in_epoch * a.batch
            with torch.autocast("cpu", dtype=torch.bfloat16, enabled=bf16):
                pl, ph, vl, vh, vd = losses(net, sp, sv, porder[s:s + a.batch],
                                            vorder[s:s + a.batch], sym_rng)
            loss = pl + a.value_weight * vl
            opt.zero_grad(set_to_none=True)
            loss.backward()
            opt.step()
            sched.step()
            acc += [pl.item(), ph / a.batch, vl.item(), vh, vd]
            step_in_epoch += 1
            steps_done += 1
            k = step_in_epoch - n0
            rate_s = k * a.batch * 2 / max(1e-9, time.monotonic() - t0)
            eta = (steps_per_epoch - step_in_epoch) * a.batch * 2 / max(rate_s, 1e-9)
            bar(step_in_epoch, steps_per_epoch,
                f"epoch {epoch + 1}/{a.epochs} step {step_in_epoch}/{steps_per_epoch} "
                f"policy {acc[0] / k:.3f} ({100 * acc[1] / k:.1f}%) value {acc[2] / k:.3f} "
                f"{rate_s:.0f} records/s, {eta / 60:.0f} min left ")
            if a.max_steps and steps_done >= a.max_steps:
                save_checkpoint(ckpath, state())
                print(file=sys.stderr)
                return rows
            if time.monotonic() - last_save > 60 * a.checkpoint_minutes:
                save_checkpoint(ckpath, state())
                last_save = time.monotonic()
        k = max(1, step_in_epoch - n0)
        held, n = evaluate(net, sp, sv, pheld, vheld, 512, bf16)
        npi, nvi = max(1, n), max(1, held[4])
        row = {"epoch": epoch + 1, "train_policy_loss": round(acc[0] / k, 4),
               "train_value_loss": round(acc[2] / k, 4),
               "held_policy_loss": round(held[0] / npi, 4),
               "held_move_accuracy": round(held[1] / npi, 4),
               "held_value_loss": round(held[2] / npi, 4),
               "held_value_accuracy": round(held[3] / nvi, 4)}
        rows.append(row)
        epoch += 1
        step_in_epoch = 0
        model.export(net, a.out)
        save_checkpoint(ckpath, state())
        last_save = time.monotonic()
        write_metrics(os.path.join(a.out, "metrics.csv"), rows)
        if n == 0:
            print(f"\nepoch {row['epoch']}: no records held out", file=sys.stderr)
        else:
            print(f"\nepoch {row['epoch']}: held out policy loss {row['held_policy_loss']}, move "
                  f"accuracy {100 * row['held_move_accuracy']:.1f}%, value loss "
                  f"{row['held_value_loss']}, value accuracy "
                  f"{100 * row['held_value_accuracy']:.1f}%", file=sys.stderr)
    return rows


def write_metrics(path, rows):
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(rows[0]))
        w.writeheader()
        w.writerows(rows)
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
