"""Generation on Dask: one task a chunk, the chunk archives written by the driver alone."""
import logging
import os
import shlex
import signal
import uuid

from . import archives, task
from .layout import read_weights
from .proc import LoopError, bar, log


class Cluster:
    """The Dask client, connected when first needed: to --scheduler, or to a cluster of
    worker processes on this machine (127.0.0.1) started here and closed with the driver."""

    def __init__(self, scheduler, workers, build, timeout=10):
        self.scheduler, self.workers, self.build, self.timeout = scheduler, workers, build, timeout
        self.cluster = self._client = None

    def client(self):
        if self._client is not None:
            return self._client
        from distributed import Client, LocalCluster
        logging.getLogger("distributed").setLevel(logging.ERROR)
        if self.scheduler:
            try:
                self._client = Client(self.scheduler, timeout=self.timeout)
            except OSError as e:
                raise LoopError(f"no Dask scheduler answers at {self.scheduler} ({e}); start "
                                f"one with `dask scheduler`, or leave out --scheduler for "
                                f"workers on this machine") from None
            n = len(self._client.scheduler_info().get("workers", {}))
            log(f"scheduler {self.scheduler}: {n} workers" +
                ("; the chunks wait for workers to join" if n == 0 else ""))
            return self._client
        # The workers on this machine play with the driver's build. They start with SIGINT
        # ignored: the terminal's Ctrl-C is the driver's, which closes them.
        os.environ["KELMO_BUILD"] = os.path.abspath(self.build)
        old = signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            self.cluster = LocalCluster(n_workers=self.workers, threads_per_worker=1,
                                        processes=True, host="127.0.0.1", dashboard_address=None,
                                        silence_logs=logging.ERROR)
        finally:
            signal.signal(signal.SIGINT, old)
        self._client = Client(self.cluster, timeout=self.timeout)
        return self._client

    def close(self):
        if self._client is not None:
            self._client.close()
        if self.cluster is not None:
            self.cluster.close()
        self._client = self.cluster = None


def selfplay_args(text):
    """The pass-through arguments of kelmo-selfplay. A worker is one Dask thread, so a network
    evaluation keeps to one thread unless told otherwise."""
    args = shlex.split(text or "")
    if "--eval-threads" not in args:
        args += ["--eval-threads", "1"]
    return args


def worker_fault(e):
    """The message of a fault a worker sent back (Dask turns some into plain Exceptions)."""
    text = str(e)
    if isinstance(e, ImportError) or "No module named" in text:
        return (f"a worker cannot import the loop's task ({text}): start `dask worker` from a "
                f"checkout with PYTHONPATH=$PWD/train")
    return f"{type(e).__name__}: {text}"


def chunk_seed(i, c):
    return i * 10000 + c + 1


def driver_build(build, weights):
    """The driver's build id, from its own kelmo-selfplay."""
    try:
        return task.version(os.path.join(build, task.PROGRAM), weights)[0]
    except task.WorkerFault as e:
        raise LoopError(str(e)) from None


def check_existing(ly, i, chunks):
    """The chunks of iteration i still to play. An archive there is read through; a cut or
    damaged one is named, removed and its chunk played again."""
    missing = []
    for c in range(chunks):
        path = ly.archive(i, c)
        if os.path.exists(path):
            try:
                archives.check(path)
                continue
            except archives.ArchiveError as e:
                log(f"{path}: {e}; removed, its chunk is played again")
                os.unlink(path)
        missing.append(c)
    return missing


def generate(ly, cluster, i, a, weights_dir, build_id):
    """Plays iteration i's missing chunks with the network in weights_dir; the archives it
    wrote, each once."""
    missing = check_existing(ly, i, a.chunks)
    if not missing:
        return []
    from distributed import as_completed
    from distributed.core import CommClosedError
    try:
        from distributed import KilledWorker
    except ImportError:  # older releases keep it in the scheduler
        from distributed.scheduler import KilledWorker
    client = cluster.client()
    weights = task.Weights(*read_weights(weights_dir))
    digest = weights.hash
    log(f"iteration {i}: {len(missing)} of {a.chunks} chunks of {a.chunk_games} games to play "
        f"with {weights_dir} ({digest[:12]})")
    try:
        [sent] = client.scatter([weights], broadcast=True, hash=False)
    except Exception as e:  # noqa: BLE001: Dask passes a worker's fault on as a plain Exception
        raise LoopError(worker_fault(e)) from None
    args = selfplay_args(a.selfplay_args)
    token = uuid.uuid4().hex[:8]
    futures = {}
    for c in missing:
        spec = {"first": c * a.chunk_games, "games": a.chunk_games, "seed": chunk_seed(i, c),
                "args": args, "weights": digest}
        f = client.submit(task.play_chunk, spec, sent, build_id,
                          key=f"kelmo-selfplay-{i}-{c}-{token}", retries=0)
        futures[f] = c
    os.makedirs(ly.data, exist_ok=True)
    written = []
    done = a.chunks - len(missing)

    def text():
        return f"iteration {i}: {done}/{a.chunks} chunks, {done * a.chunk_games} games"

    bar(done, a.chunks, text())
    try:
        for f in as_completed(futures):
            c = futures[f]
            try:
                res = f.result()
            except task.BuildMismatch as e:
                raise LoopError(str(e)) from None
            except task.WorkerFault as e:
                raise LoopError(f"chunk {c} of iteration {i}: {e}") from None
            except KilledWorker:
                raise LoopError(f"chunk {c} of iteration {i}: every worker that took it died "
                                f"(see the workers' logs)") from None
            except CommClosedError as e:
                raise LoopError(f"the scheduler went away ({e})") from None
            except Exception as e:  # noqa: BLE001
                raise LoopError(f"chunk {c} of iteration {i}: {worker_fault(e)}") from None
            path = ly.archive(i, c)
            if os.path.exists(path):
                raise LoopError(f"{path}: chunk {c} came back twice")
            if res["weights"] != digest or res["build"] != build_id:
                raise LoopError(f"chunk {c} came back from build {res['build']} with weights "
                                f"{res['weights']}, sent {build_id} and {digest}")
            archives.write(path, res["games"])
            written.append(path)
            done += 1
            bar(done, a.chunks, text())
    finally:
        # After a stop or a fault: the chunks in flight are given up (their games were
        # never written), and a cluster of this machine takes its programs with it.
        client.cancel(list(futures))
        client.cancel([sent])
    return written
