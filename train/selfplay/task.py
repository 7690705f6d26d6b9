"""The generation task, run on a Dask worker: one chunk of self-play games.

The worker plays with its own build: KELMO_BUILD if set, else the build/ folder of the
checkout this module was imported from (a `dask worker` started with PYTHONPATH=<checkout>/train).
The weights come with the task as bytes; they are kept in a cache folder per hash
(KELMO_WEIGHTS_CACHE, default ~/.cache/kelmo/weights/<hash>/) so that the next chunk with the same
network finds them. The games are played into a temporary folder and come back as bytes; the
worker writes nothing else.
"""
import ctypes
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

POLICY_FILE = "No6026_0.0001_400.dat"
VALUE_FILE = "No6201C_0.0001_220k.dat"
PROGRAM = "kelmo-selfplay"

try:
    _LIBC = ctypes.CDLL("libc.so.6", use_errno=True)
except OSError:  # not glibc: the program then outlives a killed worker
    _LIBC = None


class BuildMismatch(Exception):
    """The worker's build is not the driver's: its games would come from another engine."""


class WorkerFault(Exception):
    """kelmo-selfplay failed on the worker, or the weights did not arrive whole."""


class Weights:
    """The two weight files' bytes as sent with the tasks (short in the workers' logs)."""

    def __init__(self, policy, value):
        self.policy, self.value = policy, value
        self.hash = weights_hash(policy, value)

    def __repr__(self):
        return f"<weights {self.hash[:12]}: {len(self.policy)} + {len(self.value)} bytes>"


def repository():
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def worker_build():
    return os.environ.get("KELMO_BUILD") or os.path.join(repository(), "build")


def weights_cache():
    return os.environ.get("KELMO_WEIGHTS_CACHE") or os.path.join(
        os.path.expanduser("~"), ".cache", "kelmo", "weights")


def weights_hash(policy, value):
    """The hash kelmo-selfplay --version prints: sha256 of the policy file's bytes followed by
    the value file's."""
    return hashlib.sha256(policy + value).hexdigest()


def die_with_parent():
    """Runs in a child before exec: a worker killed (or a cluster closed) takes its program
    with it instead of leaving it to play into a folder nobody reads; a driver killed stops
    its trainer the way SIGTERM does."""
    if _LIBC is not None:
        _LIBC.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def run(cmd, timeout=None):
    """Runs a program in a session of its own (a Ctrl-C at the driver's terminal is the
    driver's to handle), ended with its worker."""
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout, start_new_session=True, preexec_fn=die_with_parent)


def version(program, weights=None):
    """(build id, weights hash) from `kelmo-selfplay --version [--weights DIR]`."""
    cmd = [program, "--version"] + (["--weights", weights] if weights else [])
    try:
        r = run(cmd, timeout=60)
    except OSError as e:
        raise WorkerFault(f"{program}: cannot run ({e.strerror}); build it first") from None
    words = r.stdout.split()
    if r.returncode != 0 or len(words) != 4 or words[0] != PROGRAM or words[2] != "weights":
        raise WorkerFault(f"{program} --version: unexpected answer {r.stdout.strip()!r} "
                          f"(exit {r.returncode}) {r.stderr.strip()[-300:]}")
    return words[1], words[3]


def cached_weights(weights, expect):
    """The folder holding the two weight files of hash expect, written there if absent."""
    policy, value = weights.policy, weights.value
    if weights_hash(policy, value) != expect:
        raise WorkerFault(f"the weights arrived damaged (hash {weights_hash(policy, value)}, "
                          f"sent {expect})")
    folder = os.path.join(weights_cache(), expect)
    paths = [os.path.join(folder, POLICY_FILE), os.path.join(folder, VALUE_FILE)]
    try:
        with open(paths[0], "rb") as f, open(paths[1], "rb") as g:
            if weights_hash(f.read(), g.read()) == expect:
                return folder
    except OSError:
        pass
    os.makedirs(folder, exist_ok=True)
    for path, data in zip(paths, (policy, value)):
        # Whole or not at all: two workers of one machine may write the same file at once.
        tmp = f"{path}.{os.getpid()}.{time.monotonic_ns()}.tmp"
        with open(tmp, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    return folder


def _where():
    """The worker's address (or the machine's name outside a worker) for messages."""
    try:
        from distributed import get_worker
        w = get_worker()
        return f"worker {w.address} on {socket.gethostname()}", w.local_directory
    except (ImportError, ValueError):
        return f"{socket.gethostname()}", None


def play_chunk(chunk, weights, driver_build):
    """Plays games chunk["first"] .. chunk["first"] + chunk["games"] - 1 with chunk["seed"] and
    the extra arguments chunk["args"], with the network of hash chunk["weights"] whose files'
    bytes are weights (policy, value). Returns {"games": {"g<n>.kif": bytes}, "build", "weights",
    "worker", "seconds"}."""
    where, scratch = _where()
    build = worker_build()
    program = os.path.join(build, PROGRAM)
    folder = cached_weights(weights, chunk["weights"])
    build_id, hashed = version(program, folder)
    if build_id != driver_build:
        raise BuildMismatch(f"{where} runs build {build_id} ({program}), the driver build "
                            f"{driver_build}: check out the driver's commit there and build it")
    if hashed != chunk["weights"]:
        raise WorkerFault(f"{where}: {program} reads weights {hashed} from {folder}, "
                          f"sent {chunk['weights']}")
    out = tempfile.mkdtemp(prefix="kelmo-chunk-", dir=scratch)
    try:
        first, n = chunk["first"], chunk["games"]
        t0 = time.monotonic()
        r = run([program, "--out", out, "--first", str(first), "--games", str(n), "--seed",
                 str(chunk["seed"]), "--weights", folder] + list(chunk["args"]))
        if r.returncode != 0:
            raise WorkerFault(f"{where}: {PROGRAM} failed (exit {r.returncode}): "
                              f"{r.stderr.strip()[-500:]}")
        want = {f"g{g}.kif" for g in range(first, first + n)}
        have = {name for name in os.listdir(out) if name in want}
        if have != want:
            raise WorkerFault(f"{where}: {PROGRAM} ended with {len(have)} of {n} game records")
        games = {}
        for name in sorted(want):
            with open(os.path.join(out, name), "rb") as f:
                games[name] = f.read()
        return {"games": games, "build": build_id, "weights": hashed, "worker": where,
                "seconds": time.monotonic() - t0}
    finally:
        shutil.rmtree(out, ignore_errors=True)
