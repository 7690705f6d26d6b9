"""Where the loop keeps what it made, and how each stage's output says it is done.

    DATA/self-<i>-<c>.tar.xz        chunk c of iteration i's self-play games (generate)
    RECORDS/loop-<i>-recent-*.dat   records of the last WINDOW iterations' games (records)
    RECORDS/loop-<i>-old-*.dat      records of the older self-play and the teacher's games
    RUNS/loop-<i>/                  the training run: checkpoint, metrics.csv, weight files
    GAMES/gate-<i>/g<n>.kif         the gating match, candidate as engine 1 (gate)
    HISTORY/<NNN>/                  each promoted network with figures.json; 000 the start
    GAMES/rhino-<i>/g<n>.kif        the promoted network against gtp-rhino (optional)
    RUNS/loop-<i>/iteration.json    the iteration's figures, written last: the iteration is done
"""
import glob
import json
import os
import re
import shutil

from . import atomicio
from .task import POLICY_FILE, VALUE_FILE, weights_hash

WEIGHT_FILES = (POLICY_FILE, VALUE_FILE)


def record_count(path):
    """Records in a record file (by its length and its header's planes); 0 when absent."""
    try:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            head = f.read(16)
    except OSError:
        return 0
    if len(head) < 16:
        return 0
    planes = int.from_bytes(head[8:12], "little")
    return max(0, (size - 16) // (12 + 64 * planes))


def has_weights(folder):
    return all(os.path.isfile(os.path.join(folder, n)) for n in WEIGHT_FILES)


def read_weights(folder):
    """(policy bytes, value bytes) of a weight folder."""
    out = []
    for n in WEIGHT_FILES:
        with open(os.path.join(folder, n), "rb") as f:
            out.append(f.read())
    return tuple(out)


def folder_hash(folder):
    return weights_hash(*read_weights(folder))


class Layout:
    def __init__(self, a):
        self.data, self.games, self.records_dir = a.data, a.games, a.records
        self.runs, self.history, self.trained = a.runs, a.history, a.trained
        self.table, self.plot = a.table, a.plot
        self.teacher = a.teacher
        self.build = a.build

    def program(self, name):
        return os.path.join(self.build, name)

    def archive(self, i, c):
        return os.path.join(self.data, f"self-{i}-{c}.tar.xz")

    def archives(self, i):
        """Iteration i's chunk archives there, in chunk order."""
        pat = re.compile(rf"self-{i}-(\d+)\.tar\.xz")
        found = []
        for p in glob.glob(os.path.join(self.data, f"self-{i}-*.tar.xz")):
            m = pat.fullmatch(os.path.basename(p))
            if m:
                found.append((int(m.group(1)), p))
        return [p for _, p in sorted(found)]

    def teacher_archives(self):
        return sorted(glob.glob(self.teacher)) if self.teacher else []

    def records(self, i, part):
        return os.path.join(self.records_dir, f"loop-{i}-{part}")

    def run(self, i):
        return os.path.join(self.runs, f"loop-{i}")

    def gate(self, i):
        return os.path.join(self.games, f"gate-{i}")

    def rhino(self, i):
        return os.path.join(self.games, f"rhino-{i}")

    def scratch(self, i):
        return os.path.join(self.games, f"loop-{i}")

    def summary(self, i):
        return os.path.join(self.run(i), "iteration.json")

    def done(self, i):
        return os.path.isfile(self.summary(i))

    def read_summary(self, i):
        with open(self.summary(i)) as f:
            return json.load(f)

    # The history of promoted networks.

    def entries(self):
        """[(iteration, folder, figures)] of the whole history folders, by iteration."""
        out = []
        for p in glob.glob(os.path.join(self.history, "[0-9][0-9][0-9]*")):
            try:
                with open(os.path.join(p, "figures.json")) as f:
                    fig = json.load(f)
            except (OSError, ValueError):
                continue  # not whole: a promotion stopped before its rename
            if has_weights(p):
                out.append((int(fig["iteration"]), p, fig))
        return sorted(out, key=lambda e: e[0])

    def current(self, i):
        """The network iteration i starts from: the last promoted before it."""
        before = [e for e in self.entries() if e[0] < i]
        if not before:
            raise FileNotFoundError(f"{self.history}: no network to start from")
        return before[-1][1]

    def promoted(self, i):
        """The history folder of iteration i's network, or None."""
        for it, p, _ in self.entries():
            if it == i:
                return p
        return None

    def add_history(self, source, figures):
        """Copies the two weight files of source and figures.json into the next history
        folder, whole (a temporary folder renamed into place). Returns the folder."""
        os.makedirs(self.history, exist_ok=True)
        numbers = [int(os.path.basename(p)) for p in glob.glob(os.path.join(self.history, "[0-9]*"))
                   if os.path.basename(p).isdigit()]
        folder = os.path.join(self.history, f"{max(numbers, default=-1) + 1:03d}")
        tmp = os.path.join(self.history, f".{os.path.basename(folder)}.{os.getpid()}.tmp")
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        try:
            for n in WEIGHT_FILES:
                shutil.copyfile(os.path.join(source, n), os.path.join(tmp, n))
            figures = dict(figures, weights=folder_hash(tmp))
            with open(os.path.join(tmp, "figures.json"), "w") as f:
                json.dump(figures, f, indent=1)
                f.write("\n")
            atomicio.sync_tree(tmp)
            os.rename(tmp, folder)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        atomicio.sync_dir(self.history)
        return folder

    def install(self, folder):
        """Copies a history folder's weight files to the trained folder (the programs' default),
        each whole, unless it holds them already."""
        os.makedirs(self.trained, exist_ok=True)
        if has_weights(self.trained) and folder_hash(self.trained) == folder_hash(folder):
            return False
        for n in WEIGHT_FILES:
            with open(os.path.join(folder, n), "rb") as f:
                data = f.read()
            atomicio.write_bytes(os.path.join(self.trained, n), data)
        return True
