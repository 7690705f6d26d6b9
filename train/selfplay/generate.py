"""Generation on Dask: one task a chunk, the chunk archives written by the driver alone."""
import logging
import os
import re
import shlex
import signal
import ssl
import uuid

from . import archives, task
from .layout import read_weights
from .proc import LoopError, bar, log


class Cluster:
    """The Dask client, connected when first needed: to --scheduler, or to a cluster of
    worker processes on this machine (127.0.0.1) started here and closed with the driver.
    tls: the files (CA, certificate, key) of mutual TLS with a tls:// scheduler; warn: a line
    logged before connecting (the --insecure warning)."""

    def __init__(self, scheduler, workers, build, timeout=10, tls=None, warn=None):
        self.scheduler, self.workers, self.build, self.timeout = scheduler, workers, build, timeout
        self.tls, self.warn = tls, warn
        self.cluster = self._client = None

    def security(self):
        """The driver's side of mutual TLS with --scheduler, or None for plain tcp."""
        if self.tls is None:
            return None
        from distributed.security import Security
        ca, cert, key = self.tls
        return Security(tls_ca_file=ca, tls_client_cert=cert, tls_client_key=key,
                        require_encryption=True)

    def client(self):
        if self._client is not None:
            return self._client
        from distributed import Client, LocalCluster
        logging.getLogger("distributed").setLevel(logging.ERROR)
        if self.scheduler:
            if self.warn:
                log(self.warn)
            try:
                self._client = Client(self.scheduler, security=self.security(),
                                      timeout=self.timeout)
            except OSError as e:
                raise LoopError(connect_fault(self.scheduler, e)) from None
            n = len(self._client.scheduler_info().get("workers", {}))
            log(f"scheduler {self.scheduler}: {n} workers" +
                ("; the chunks wait for workers to join" if n == 0 else ""))
            return self._client
        # The workers on this machine play with the driver's build. They start with SIGINT
        # ignored: the terminal's Ctrl-C is the driver's, which closes them.
        os.environ["KELMO_BUILD"] = os.path.abspath(self.build)
        old = signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            # This release starts the scheduler's HTTP server (health, metrics) whatever the
            # dashboard options: on a free port of 127.0.0.1 it takes no fixed port (and warns
            # of none busy), and without the dashboard's pages.
            self.cluster = LocalCluster(n_workers=self.workers, threads_per_worker=1,
                                        processes=True, host="127.0.0.1",
                                        dashboard_address="127.0.0.1:0",
                                        scheduler_kwargs={"dashboard": False},
                                        security=local_security(),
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


def local_security():
    """Mutual TLS within the cluster on this machine, with a key and certificate made in memory
    for this run: another user of the machine who reaches its 127.0.0.1 ports cannot run code as
    the driver's. Without the cryptography module that makes them, plain tcp on 127.0.0.1."""
    from distributed.security import Security
    try:
        return Security.temporary()
    except ImportError:
        return None


SSL_REASON = re.compile(r"\[SSL: ([A-Z0-9_]+)\]")


def tls_reason(e):
    """The OpenSSL reason of a failed handshake somewhere in e's chain (Dask passes some on
    only as text), or None."""
    seen = set()
    while e is not None and id(e) not in seen:
        seen.add(id(e))
        if isinstance(e, ssl.SSLError) and e.reason:
            return e.reason
        m = SSL_REASON.search(str(e))
        if m:
            return m.group(1)
        e = e.__cause__ or e.__context__
    return None


def connect_fault(address, e):
    """The message of a failed connection to the scheduler at address."""
    reason = tls_reason(e)
    if reason == "CERTIFICATE_VERIFY_FAILED":
        return (f"the TLS handshake with the scheduler at {address} failed ({reason}): its "
                f"certificate is not signed by the CA of --tls-ca; the driver, the scheduler "
                f"and the workers need certificates of one CA (README.md, \"Self-play on many "
                f"machines\")")
    if reason is not None:
        return (f"the TLS handshake with the scheduler at {address} failed ({reason}): the "
                f"scheduler refused the driver's certificate; --tls-cert must be signed by the "
                f"CA the scheduler was started with (its --tls-ca-file) (README.md, \"Self-play "
                f"on many machines\")")
    if "handshake" in str(e) and not address.startswith("tls://"):
        return (f"the scheduler at {address} did not answer Dask's handshake ({e}): a "
                f"scheduler started with --protocol tls takes tls://HOST:PORT with --tls-ca, "
                f"--tls-cert and --tls-key")
    return (f"no Dask scheduler answers at {address} ({e}); start one with `dask scheduler`, "
            f"or leave out --scheduler for workers on this machine")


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
        chunk = {"first": c * a.chunk_games, "games": a.chunk_games, "seed": chunk_seed(i, c),
                 "args": args, "weights": digest}
        f = client.submit(task.play_chunk, chunk, sent, build_id,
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
