"""train/loop: the self-play loop, iteration after iteration.

    generate -> records -> train -> gate -> promote [-> match against gtp-rhino]

generate: chunks of games of the current network against itself (kelmo-selfplay), one Dask
  task a chunk, on a cluster of worker processes on this machine (127.0.0.1) or on the
  cluster of --scheduler (mutual TLS: tls:// with --tls-ca, --tls-cert and --tls-key); each
  chunk becomes DATA/self-<i>-<c>.tar.xz, written whole once.
records: kelmo-records --visits over the last --window iterations' games (recent) and over the
  older ones with the teacher's (old), into RECORDS/loop-<i>-recent-*.dat and -old-*.dat.
train: train/train.py from the current network on the recent records, with a share of old
  ones, into RUNS/loop-<i>/ (a stopped run goes on from its checkpoint).
gate: the candidate against the current network, --gate-games games with colours alternating
  from random openings (kelmo-games into GAMES/gate-<i>/). The candidate is promoted when its
  score (wins + draws/2 over the games) is at least --gate-threshold: a fixed number of games,
  no sequential test. Its Elo comes with a 95% interval (logistic, normal approximation of the
  score's standard error, draws included).
promote: the candidate's weight files with figures.json to HISTORY/<NNN>/ and to TRAINED/ (the
  programs' default). A candidate that fails stays in RUNS/loop-<i>/ only.

Every stage's output is its own mark of being done, so after a stop (Ctrl-C, SIGTERM) at any
point the same command goes on from what is whole. After each iteration the table (--table)
and the plot (--plot) are made again.
"""
import argparse
import json
import os
import sys

from . import access, atomicio, elo, report, stages
from .generate import Cluster, driver_build, generate
from .layout import Layout, has_weights
from .proc import LoopError, Signals, Stopped, log

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STAGES = ("generate", "records", "train", "gate", "promote", "rhino", "table")


def path(*parts):
    return os.path.join(ROOT, *parts)


def parse_args(argv):
    ap = argparse.ArgumentParser(
        prog="train/loop", description=__doc__.split("\n\n")[0].split(": ", 1)[1],
        epilog="\n\n".join(__doc__.split("\n\n")[1:]),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    g = ap.add_argument_group("the loop")
    g.add_argument("--iterations", type=int, default=10, help="iterations in all (default 10)")
    g.add_argument("--chunks", type=int, default=10, help="chunks of games an iteration (10)")
    g.add_argument("--chunk-games", type=int, default=100, help="games a chunk (100)")
    g.add_argument("--selfplay-args", default="",
                   help='passed to kelmo-selfplay, e.g. "--playouts 200 --parallel 2" (a worker '
                        'is one thread: --eval-threads 1 unless given)')
    g.add_argument("--window", type=int, default=2,
                   help="the last W iterations' games are the recent records (2)")
    g.add_argument("--exact-from", type=int, default=14,
                   help="kelmo-records' exact results from this many empty squares (14)")
    g.add_argument("--epochs", type=int, default=2, help="training epochs an iteration (2)")
    g.add_argument("--recent-targets", choices=("visits", "moves", "both"), default="visits",
                   help="policy targets of the recent games: visit counts (default), the moves "
                        "played, or both")
    g.add_argument("--old-targets", choices=("visits", "moves", "both"), default="moves",
                   help="policy targets of the old games (default the moves played: the "
                        "teacher's games have no visits)")
    g.add_argument("--old-share", type=float, help="the old records' share of an epoch "
                                                  "(the trainer's default when not given)")
    g.add_argument("--keep-records", action="store_true",
                   help="keep an iteration's record files once it is done (they are made "
                        "again from the archives when needed; the old ones hold the teacher's)")
    g.add_argument("--procs", type=int, help="training processes (the trainer's --procs)")
    g.add_argument("--train-args", default="", help="more arguments for the trainer")
    g.add_argument("--gate-games", type=int, default=100, help="games of the gate (100)")
    g.add_argument("--gate-threshold", type=float, default=0.55,
                   help="the candidate's score that promotes it, a fraction (0.55)")
    g.add_argument("--gate-parallel", type=int, default=1,
                   help="games at once in the gate and the rhino match (1)")
    g.add_argument("--plies", type=int, default=4,
                   help="random opening plies of the gate and rhino games (4)")
    g.add_argument("--gtp-args", default="", help="more arguments for both kelmo-gtp engines")
    g.add_argument("--rhino-games", type=int, default=0,
                   help="games of each promoted network against --rhino-command (0: none)")
    g.add_argument("--rhino-command", default="/usr/games/gtp-rhino -l 5")
    g.add_argument("--stage", choices=STAGES,
                   help="run this stage of the first unfinished iteration only (or the table)")
    c = ap.add_argument_group("the cluster")
    c.add_argument("--scheduler", help="tls://HOST:PORT of a running Dask scheduler (tcp:// on "
                                       "127.0.0.1; default: worker processes on this machine)")
    c.add_argument("--tls-ca", metavar="FILE",
                   help="the CA certificate that signed the scheduler's and the workers' (PEM)")
    c.add_argument("--tls-cert", metavar="FILE",
                   help="this machine's certificate, signed by that CA (PEM)")
    c.add_argument("--tls-key", metavar="FILE", help="its private key (PEM)")
    c.add_argument("--insecure", action="store_true",
                   help="allow a tcp:// scheduler on another machine (no authentication: "
                        "whoever reaches it runs code on every worker)")
    c.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                   help="worker processes on this machine without --scheduler (one per core)")
    c.add_argument("--connect-timeout", type=float, default=10.0,
                   help="seconds to wait for --scheduler (10)")
    p = ap.add_argument_group("paths")
    p.add_argument("--build", default=os.environ.get("KELMO_BUILD") or path("build"))
    p.add_argument("--trainer", default=path("train", "train.py"))
    p.add_argument("--data", default=path("train", "data"), help="chunk archives")
    p.add_argument("--teacher", default=path("train", "data", "rhino3-*.tar.xz"),
                   help="the teacher's archives (a pattern; empty for none)")
    p.add_argument("--games", default=path("train", "games"),
                   help="gate and rhino games, unpacked games")
    p.add_argument("--records", default=path("train", "records"))
    p.add_argument("--runs", default=path("train", "runs"))
    p.add_argument("--history", default=path("weights", "history"))
    p.add_argument("--trained", default=path("weights", "trained"))
    p.add_argument("--init-weights", default=path("weights", "trained"),
                   help="the first network, when the history is empty")
    p.add_argument("--table", default=path("train", "loop-iterations.csv"))
    p.add_argument("--plot", default=path("docs", "selfplay.png"))
    a = ap.parse_args(argv)
    for name in ("iterations", "chunks", "chunk_games", "window", "epochs", "gate_games",
                 "workers", "gate_parallel"):
        if getattr(a, name) < 1:
            ap.error(f"--{name.replace('_', '-')} must be at least 1")
    if a.rhino_games < 0 or not 0 <= a.gate_threshold <= 1:
        ap.error("--rhino-games must be >= 0, --gate-threshold a fraction in 0..1")
    tls = (a.tls_ca, a.tls_cert, a.tls_key)
    if any(tls) and not all(tls):
        ap.error("--tls-ca, --tls-cert and --tls-key go together (the CA, this machine's "
                 "certificate and its key)")
    a.tls = tls if all(tls) else None
    try:
        a.warn = access.check(a.scheduler, a.tls, a.insecure)
    except access.Refused as e:
        ap.error(str(e))
    return a


def start(ly, a):
    """HISTORY/000: the network the loop starts from, when the history is empty."""
    if ly.entries():
        return
    if not has_weights(a.init_weights):
        raise LoopError(f"{a.init_weights}: no weight files to start from")
    folder = ly.add_history(a.init_weights, {"iteration": 0,
                                             "source": os.path.abspath(a.init_weights)})
    log(f"{folder}: the starting network, from {a.init_weights}")


class Loop:
    def __init__(self, a, sig):
        self.a, self.sig = a, sig
        self.ly = Layout(a)
        self.cluster = Cluster(a.scheduler, a.workers, a.build, a.connect_timeout, a.tls,
                               a.warn)
        self.build_id = None

    def generate(self, i, current):
        if self.build_id is None:
            self.build_id = driver_build(self.a.build, current)
        return generate(self.ly, self.cluster, i, self.a, current, self.build_id)

    def need(self, ok, what):
        if not ok:
            raise LoopError(what)

    def iteration(self, i, only=None):
        """Runs iteration i's stages that are not done (only the stage `only` if given)."""
        a, ly, sig = self.a, self.ly, self.sig
        want = lambda s: only in (None, s)  # noqa: E731
        current = ly.current(i)
        recs = stages.records_done(ly, i, a.window)
        if want("generate") and (only or not recs):
            self.generate(i, current)
        if want("records") and not recs:
            have = len(ly.archives(i))
            self.need(have >= a.chunks, f"iteration {i}: {have} of {a.chunks} chunk archives; "
                                        f"generate them first")
            stages.records(ly, i, a, sig)
        if want("train") and not stages.train_done(ly, i, a.epochs):
            self.need(stages.records_done(ly, i, a.window),
                      f"iteration {i}: no records yet; make them first")
            stages.train(ly, i, a, current, sig)
        result = None
        if want("gate") or want("promote"):
            self.need(stages.train_done(ly, i, a.epochs),
                      f"iteration {i}: no trained candidate in {ly.run(i)} yet")
            if not stages.gate_done(ly, i, a.gate_games):
                self.need(want("gate"), f"iteration {i}: the gate is not played yet")
                stages.gate(ly, i, a, current, sig)
            result = elo.tally(ly.gate(i), a.gate_games)[:3]
        fig = None
        if want("promote"):
            fig = stages.figures(ly, i, a, result)
            folder = ly.promoted(i)
            g = fig["gate"]
            log(f"iteration {i}: gate {g['wins']} won, {g['draws']} drawn, {g['losses']} lost: "
                f"{100 * g['score']:.1f}%, Elo {fig['elo']:+.0f} [{fig['elo_low']:+.0f}, "
                f"{fig['elo_high']:+.0f}]")
            if folder is None and g["score"] >= a.gate_threshold:
                folder = ly.add_history(ly.run(i), fig)
                log(f"iteration {i}: promoted to {folder}")
            if folder is not None and ly.entries()[-1][1] == folder:
                if ly.install(folder):
                    log(f"iteration {i}: {folder}'s weight files are in {ly.trained}")
            elif folder is None:
                log(f"iteration {i}: not promoted (below {100 * a.gate_threshold:.0f}%); the "
                    f"candidate stays in {ly.run(i)}")
            fig["promoted"] = folder is not None
            fig["history"] = folder
        if want("rhino") and a.rhino_games:
            folder = ly.promoted(i)
            if folder is not None:
                w, d, l = stages.rhino(ly, i, a, folder, sig)
                if fig is not None:
                    fig["rhino"] = {"games": w + d + l, "wins": w, "draws": d, "losses": l,
                                    "score": (w + 0.5 * d) / max(1, w + d + l)}
        if only is None:
            os.makedirs(ly.run(i), exist_ok=True)
            atomicio.write_text(ly.summary(i), json.dumps(fig, indent=1) + "\n")
            if not a.keep_records:
                stages.remove_records(ly, i)

    def report(self):
        figs = [self.ly.read_summary(i) for i in range(1, self.a.iterations + 1)
                if self.ly.done(i)]
        if not figs:
            return
        for p in (self.a.table, self.a.plot):
            os.makedirs(os.path.dirname(os.path.abspath(p)), exist_ok=True)
        report.write_table(self.a.table, figs)
        report.write_plot(self.a.plot, figs)

    def run(self):
        a = self.a
        start(self.ly, a)
        if a.stage == "table":
            self.report()
            return
        for i in range(1, a.iterations + 1):
            if self.ly.done(i):
                continue
            log(f"iteration {i} of {a.iterations}" + (f": {a.stage} only" if a.stage else ""))
            self.iteration(i, a.stage)
            if a.stage:
                return
            self.report()
        log(f"{a.iterations} iterations done; {a.table}, {a.plot}")


def main(argv=None):
    a = parse_args(argv)
    with Signals() as sig:
        loop = Loop(a, sig)
        try:
            loop.run()
        except LoopError as e:
            log(str(e))
            return 1
        except Stopped as e:
            log(f"stopped by {e}; the same command goes on from what is whole")
            return 128 + e.signum
        finally:
            loop.cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
