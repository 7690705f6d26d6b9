"""The stages after generation: records, training, the gating match, promotion and the
optional match against gtp-rhino. Each one's output is its own marker of being done."""
import csv
import os
import re
import shlex
import shutil
import sys

from . import archives, elo
from .layout import WEIGHT_FILES, has_weights, record_count
from .proc import LoopError, log

PARTS = ("policy", "value", "visits")


def record_files(ly, i, part):
    base = ly.records(i, part)
    return {k: f"{base}-{k}.dat" for k in PARTS}


def old_sources(ly, i, window):
    """The archives of iteration i's old records: self-play before the window, and the
    teacher's."""
    old = []
    for it in range(1, i - window + 1):
        old += ly.archives(it)
    return old + ly.teacher_archives()


def records_done(ly, i, window):
    parts = ["recent"] + (["old"] if old_sources(ly, i, window) else [])
    return all(os.path.isfile(p) for part in parts for p in record_files(ly, i, part).values())


def records(ly, i, a, sig):
    """Unpacks the window's self-play games (recent) and the older ones with the teacher's
    (old) into GAMES/loop-<i>/ and runs kelmo-records --visits on each set."""
    scratch = ly.scratch(i)
    shutil.rmtree(scratch, ignore_errors=True)  # what a stopped run left
    recent = []
    for it in range(max(1, i - a.window + 1), i + 1):
        recent += ly.archives(it)
    if not recent:
        raise LoopError(f"iteration {i}: no self-play games in {ly.data} to make records of")
    sets = [("recent", recent), ("old", old_sources(ly, i, a.window))]
    os.makedirs(ly.records_dir, exist_ok=True)
    for part, sources in sets:
        if not sources or all(os.path.isfile(p) for p in record_files(ly, i, part).values()):
            continue
        folder = os.path.join(scratch, part)
        n = 0
        for src in sources:
            name = os.path.basename(src)[:-len(".tar.xz")]
            try:
                n += archives.unpack(src, os.path.join(folder, name))
            except (OSError, EOFError, archives.tarfile.TarError) as e:
                raise LoopError(f"{src}: cannot be unpacked ({e})") from None
        log(f"iteration {i}: {part} records of {n} games from {len(sources)} archives")
        cmd = [ly.program("kelmo-records"), "--visits", "--exact-from", str(a.exact_from),
               ly.records(i, part), folder]
        rc = sig.run(cmd, "records")
        if rc != 0:
            raise LoopError(f"kelmo-records failed (exit {rc}) on {folder}")
    shutil.rmtree(scratch, ignore_errors=True)


def remove_records(ly, i):
    for part in ("recent", "old"):
        for p in record_files(ly, i, part).values():
            if os.path.exists(p):
                os.unlink(p)


def metrics(run):
    """The rows of a run's metrics.csv ([] when there is none)."""
    try:
        with open(os.path.join(run, "metrics.csv"), newline="") as f:
            return list(csv.DictReader(f))
    except OSError:
        return []


def train_done(ly, i, epochs):
    run = ly.run(i)
    return has_weights(run) and len(metrics(run)) >= epochs


def nonempty(paths):
    return [p for p in paths if record_count(p) > 0]


def train_command(ly, i, a, current):
    recent, old = record_files(ly, i, "recent"), record_files(ly, i, "old")
    pick = {"visits": ["visits"], "moves": ["policy"], "both": ["visits", "policy"]}
    policy = nonempty([recent[k] for k in pick[a.recent_targets]])
    if not policy:
        raise LoopError(f"iteration {i}: no policy records in {ly.records(i, 'recent')}-*.dat")
    cmd = [sys.executable, a.trainer,
           "--init", os.path.join(current, WEIGHT_FILES[0]), os.path.join(current, WEIGHT_FILES[1]),
           "--policy", *policy, "--value", recent["value"]]
    old_policy = nonempty([old[k] for k in pick[a.old_targets]])
    old_value = nonempty([old["value"]])
    if old_policy and old_value:
        cmd += ["--old-policy", *old_policy, "--old-value", *old_value]
        if a.old_share is not None:
            cmd += ["--old-share", str(a.old_share)]
    cmd += ["--out", ly.run(i), "--epochs", str(a.epochs), "--seed", str(i)]
    if a.procs:
        cmd += ["--procs", str(a.procs)]
    return cmd + shlex.split(a.train_args or "")


def train(ly, i, a, current, sig):
    """Trains iteration i's candidate from the current network; the trainer goes on from its
    checkpoint when the run was stopped."""
    cmd = train_command(ly, i, a, current)
    log(f"iteration {i}: training {ly.run(i)} from {current}")
    rc = sig.run(cmd, "train")
    if rc != 0:
        raise LoopError(f"the trainer failed (exit {rc}); its run is {ly.run(i)}")
    if not train_done(ly, i, a.epochs):
        raise LoopError(f"the trainer ended without {a.epochs} epochs in {ly.run(i)}/metrics.csv")


def engine(ly, weights, extra=""):
    """A kelmo-gtp command line for kelmo-games, which splits it at spaces."""
    path = os.path.abspath(weights)
    prog = os.path.abspath(ly.program("kelmo-gtp"))
    if re.search(r"\s", path + prog):
        raise LoopError(f"{prog} --weights {path}: kelmo-games splits an engine's command at "
                        f"spaces; use folders without them")
    return f"{prog} --weights {path}" + (f" {extra}" if extra else "")


def match(ly, out, engine1, engine2, games, a, seed, sig, what, timeout=None):
    """kelmo-games into out until its games 0..games-1 all have records (a game forfeited
    leaves none and is played again once); (wins, draws, losses) of engine 1."""
    for attempt in range(2):
        if elo.tally(out, games)[3] >= games:
            break
        cmd = [ly.program("kelmo-games"), "--engine1", engine1, "--engine2", engine2,
               "--games", str(games), "--parallel", str(a.gate_parallel), "--plies",
               str(a.plies), "--seed", str(seed), "--out", out]
        if timeout:
            cmd += ["--timeout", str(timeout)]
        rc = sig.run(cmd, what)
        if rc != 0:
            raise LoopError(f"kelmo-games failed (exit {rc}) in {what}; its games are in {out}")
        print(file=sys.stderr)
    w, d, l, n = elo.tally(out, games)
    if n < games:
        raise LoopError(f"{what}: {games - n} of {games} games in {out} have no record after two "
                        f"runs of kelmo-games (forfeited: see its messages)")
    return w, d, l


def gate_done(ly, i, games):
    return elo.tally(ly.gate(i), games)[3] >= games


def gate(ly, i, a, current, sig):
    log(f"iteration {i}: gate, {ly.run(i)} against {current}, {a.gate_games} games")
    return match(ly, ly.gate(i), engine(ly, ly.run(i), a.gtp_args),
                 engine(ly, current, a.gtp_args), a.gate_games, a, i, sig, f"gate {i}")


def rhino(ly, i, a, folder, sig):
    log(f"iteration {i}: {folder} against {a.rhino_command}, {a.rhino_games} games")
    return match(ly, ly.rhino(i), engine(ly, folder, a.gtp_args), a.rhino_command,
                 a.rhino_games, a, i, sig, f"rhino match {i}", timeout=900)


def figures(ly, i, a, gate_result):
    """The iteration's figures: its games, the records it trained on, the run's last losses
    and the gate's score with its Elo."""
    w, d, l = gate_result
    score, e, lo, hi = elo.interval(w, d, l)
    rows = metrics(ly.run(i))
    last = rows[-1] if rows else {}
    recent = record_files(ly, i, "recent")
    num = lambda k: float(last[k]) if k in last else None  # noqa: E731
    return {
        "iteration": i,
        "games": sum(archives.count(p) for p in ly.archives(i)),
        "positions": record_count(recent["value"]),
        "visit_records": record_count(recent["visits"]),
        "epochs": len(rows),
        "policy_loss": num("held_policy_loss"),
        "value_loss": num("held_value_loss"),
        "train_policy_loss": num("train_policy_loss"),
        "train_value_loss": num("train_value_loss"),
        "move_accuracy": num("held_move_accuracy"),
        "gate": {"games": w + d + l, "wins": w, "draws": d, "losses": l, "score": score,
                 "threshold": a.gate_threshold},
        "elo": e, "elo_low": lo, "elo_high": hi,
    }
