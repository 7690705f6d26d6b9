#!/usr/bin/python3
"""Stand-ins for the loop's tests: kelmo-selfplay and kelmo-gtp that play legal random games at
once, so that the loop's plumbing is tried in seconds.

    loop_fakes.py selfplay [kelmo-selfplay's arguments]
    loop_fakes.py gtp --weights DIR

Files beside the command that runs this (the test's fake build folder) steer it:
  build-id      the build id --version prints (default fake-1);
  kill-worker   the first kelmo-selfplay that removes it kills its parent (the Dask worker);
  played.log    each game played is appended here as its number;
  slow          seconds (its text) to wait before each game.
"""
import hashlib
import os
import random
import signal
import sys
import time

POLICY_FILE = "No6026_0.0001_400.dat"
VALUE_FILE = "No6201C_0.0001_220k.dat"
DIRS = (-10, -9, -8, -1, 1, 8, 9, 10)
BLACK, WHITE = 1, 2


def on_board(p):
    return 0 <= p < 91 and 1 <= p // 9 <= 8 and 1 <= p % 9 <= 8


def start():
    b = [0] * 91
    b[40] = b[50] = WHITE
    b[41] = b[49] = BLACK
    return b


def flips(b, p, me):
    if not on_board(p) or b[p]:
        return []
    out = []
    for d in DIRS:
        run, q = [], p + d
        while on_board(q) and b[q] == 3 - me:
            run.append(q)
            q += d
        if run and on_board(q) and b[q] == me:
            out += run
    return out


def legal(b, me):
    return [p for p in range(91) if flips(b, p, me)]


def play(b, p, me):
    for q in flips(b, p, me):
        b[q] = me
    b[p] = me


def result_line(b):
    black, white = b.count(BLACK), b.count(WHITE)
    empty = 64 - black - white
    d = black - white
    d += empty if d > 0 else -empty if d < 0 else 0
    return f"R+{d}" if d > 0 else f"R{d}"


def game(rng, plies, temp_plies):
    """One annotated record: random plies, then moves drawn by 'visits', then the most visited,
    the last few moves as the solver's."""
    b, me, lines, ply = start(), BLACK, [], 0
    while True:
        moves = legal(b, me)
        if not moves:
            if not legal(b, 3 - me):
                break
            lines.append("0")
            me = 3 - me
            continue
        if ply < plies:
            p = rng.choice(moves)
            lines.append(f"{p} random")
        elif b.count(0) <= 4:
            p = moves[0]
            lines.append(f"{p} exact")
        else:
            counts = [rng.randint(0, 30) for _ in moves]
            if not any(counts):
                counts[0] = 1
            text = " ".join(f"{m}:{c}" for m, c in zip(moves, counts))
            if ply < temp_plies:
                p = rng.choices(moves, weights=counts)[0]
                lines.append(f"{p} drawn visits {text}")
            else:
                p = moves[counts.index(max(counts))]
                lines.append(f"{p} visits {text}")
        play(b, p, me)
        me = 3 - me
        ply += 1
    return "\n".join(lines + [result_line(b)]) + "\n"


def option(args, name, default=None):
    return args[args.index(name) + 1] if name in args else default


def weights_hash(folder):
    h = hashlib.sha256()
    for n in (POLICY_FILE, VALUE_FILE):
        with open(os.path.join(folder, n), "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def selfplay(here, args):
    weights = option(args, "--weights", here)
    if "--version" in args:
        try:
            with open(os.path.join(here, "build-id")) as f:
                build = f.read().strip()
        except OSError:
            build = "fake-1"
        print(f"kelmo-selfplay {build} weights {weights_hash(weights)}")
        return 0
    try:
        os.unlink(os.path.join(here, "kill-worker"))
        os.kill(os.getppid(), signal.SIGKILL)
        return 1
    except FileNotFoundError:
        pass
    out, first = option(args, "--out"), int(option(args, "--first", 0))
    n = int(option(args, "--games"))
    seed, plies = int(option(args, "--seed", 1)), int(option(args, "--plies", 4))
    temp = int(option(args, "--temp-plies", 12))
    weights_hash(weights)  # the files must be there
    try:
        with open(os.path.join(here, "slow")) as f:
            pause = float(f.read())
    except OSError:
        pause = 0.0
    os.makedirs(out, exist_ok=True)
    for g in range(first, first + n):
        path = os.path.join(out, f"g{g}.kif")
        if os.path.exists(path):
            continue
        time.sleep(pause)
        text = game(random.Random(seed * 1000003 + g), plies, temp)
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.replace(path + ".tmp", path)
        with open(os.path.join(here, "played.log"), "a") as f:
            f.write(f"{g}\n")
    return 0


def gtp(args):
    weights_hash(option(args, "--weights"))
    rng = random.Random(os.getpid())
    b = start()
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        reply = ""
        if w[0] == "quit":
            print("=\n", flush=True)
            return 0
        if w[0] == "clear_board":
            b = start()
        elif w[0] == "play":
            me = BLACK if w[1].startswith("b") else WHITE
            if w[2] != "pass":
                play(b, int(w[2][1:]) * 9 + "abcdefgh".index(w[2][0]) + 1, me)
        elif w[0] == "genmove":
            me = BLACK if w[1].startswith("b") else WHITE
            moves = legal(b, me)
            if moves:
                p = rng.choice(moves)
                play(b, p, me)
                reply = f"{'abcdefgh'[p % 9 - 1]}{p // 9}"
            else:
                reply = "pass"
        print(f"= {reply}\n", flush=True)
    return 0


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(os.environ.get("FAKE_PROGRAM", sys.argv[0])))
    which, rest = sys.argv[1], sys.argv[2:]
    sys.exit(selfplay(here, rest) if which == "selfplay" else gtp(rest))
