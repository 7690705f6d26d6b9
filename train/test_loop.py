"""The self-play loop's tests: chunks of games through a Dask cluster of two worker processes on
127.0.0.1 (a killed worker, a cut archive, a foreign build, a scheduler nobody runs), a chunk over
mutual TLS and the clients refused there, the --scheduler addresses refused before connecting,
the Elo figures, and a whole iteration stopped and started again.

The games come from loop_fakes.py (legal random games with visit annotations, in no time);
records, training and the gating match use the real kelmo-records, train.py and kelmo-games
(KELMO_RECORDS names the build's kelmo-records; kelmo-games is beside it).
"""
import contextlib
import io
import json
import logging
import math
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import warnings
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import loop_fakes  # noqa: E402
from selfplay import archives, driver, elo, generate  # noqa: E402
from selfplay.proc import LoopError  # noqa: E402

ROOT = os.path.dirname(HERE)
REAL_BUILD = os.path.dirname(os.path.abspath(
    os.environ.get("KELMO_RECORDS", os.path.join(ROOT, "build", "kelmo-records"))))
WEIGHTS = os.path.join(ROOT, "weights", "trained")
LOOP = os.path.join(HERE, "loop")


def fake_build(folder, build_id=None, real=False):
    """A build folder of stand-ins: kelmo-selfplay and kelmo-gtp from loop_fakes.py, and with
    real the build's kelmo-records and kelmo-games."""
    os.makedirs(folder, exist_ok=True)
    for name, which in (("kelmo-selfplay", "selfplay"), ("kelmo-gtp", "gtp")):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\nFAKE_PROGRAM="$0" exec /usr/bin/python3 '
                    f'{os.path.join(HERE, "loop_fakes.py")} {which} "$@"\n')
        os.chmod(path, 0o755)
    if build_id:
        with open(os.path.join(folder, "build-id"), "w") as f:
            f.write(build_id + "\n")
    if real:
        for name in ("kelmo-records", "kelmo-games"):
            os.symlink(os.path.join(REAL_BUILD, name), os.path.join(folder, name))
    return folder


def played(build):
    """The game numbers the fake kelmo-selfplay of build played, in order."""
    try:
        with open(os.path.join(build, "played.log")) as f:
            return [int(x) for x in f.read().split()]
    except FileNotFoundError:
        return []


def expected_game(i, c, g):
    """The text the fake plays as game g of chunk c in iteration i."""
    from selfplay.generate import chunk_seed
    return loop_fakes.game(random.Random(chunk_seed(i, c) * 1000003 + g), 4, 12)


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Folders:
    """The loop's paths under one scratch folder, as command-line arguments."""

    def __init__(self, root, build):
        self.root, self.build = root, build

    def __getitem__(self, name):
        return os.path.join(self.root, name)

    def args(self, *more):
        return ["--build", self.build, "--data", self["data"], "--games", self["games"],
                "--records", self["records"], "--runs", self["runs"], "--history",
                self["history"], "--trained", self["trained"], "--init-weights", WEIGHTS,
                "--table", self["loop.csv"], "--plot", self["loop.png"], "--teacher",
                os.path.join(self["teacher"], "*.tar.xz"), *more]


cluster = None
tmp = None
workers_build = None


def setUpModule():
    global cluster, tmp, workers_build
    from distributed import LocalCluster
    tmp = tempfile.mkdtemp(prefix="kelmo-loop-test-")
    workers_build = fake_build(os.path.join(tmp, "workers"), "fake-1")
    # The worker processes take the environment they start with.
    os.environ["KELMO_BUILD"] = workers_build
    os.environ["KELMO_WEIGHTS_CACHE"] = os.path.join(tmp, "cache")
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address="127.0.0.1:0", scheduler_kwargs={"dashboard": False},
                           silence_logs=logging.ERROR)


def tearDownModule():
    if cluster is not None:
        cluster.close()
    os.environ.pop("KELMO_BUILD", None)
    os.environ.pop("KELMO_WEIGHTS_CACHE", None)
    shutil.rmtree(tmp, ignore_errors=True)


def run_driver(argv):
    """driver.main in this process; (exit status, its stderr)."""
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        rc = driver.main(argv)
    return rc, err.getvalue()


class Generation(unittest.TestCase):
    """Through the module's cluster of two worker processes (--scheduler)."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=tmp)
        self.f = Folders(self.dir, fake_build(os.path.join(self.dir, "build"), "fake-1"))
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(workers_build, "played.log"))

    def generate(self, chunks, *more):
        return run_driver(self.f.args("--scheduler", cluster.scheduler_address, "--stage",
                                      "generate", "--chunks", str(chunks), "--chunk-games", "2",
                                      *more))

    def assert_chunks(self, chunks):
        for c in range(chunks):
            path = os.path.join(self.f["data"], f"self-1-{c}.tar.xz")
            self.assertEqual(archives.check(path), [f"g{2 * c}.kif", f"g{2 * c + 1}.kif"])
            with tarfile.open(path) as t:
                for g in (2 * c, 2 * c + 1):
                    self.assertEqual(t.extractfile(f"g{g}.kif").read().decode(),
                                     expected_game(1, c, g))

    def test_chunks_come_back_as_archives_with_the_weights_cached(self):
        rc, err = self.generate(3)
        self.assertEqual(rc, 0, err)
        self.assert_chunks(3)
        self.assertEqual(sorted(played(workers_build)), list(range(6)))
        # The starting network went to the history, and its files to each worker's cache.
        with open(os.path.join(self.f["history"], "000", "figures.json")) as f:
            digest = json.load(f)["weights"]
        self.assertTrue(os.path.isfile(os.path.join(tmp, "cache", digest,
                                                    "No6026_0.0001_400.dat")))
        # Again: every chunk is whole, nothing is played.
        rc, err = self.generate(3)
        self.assertEqual(rc, 0, err)
        self.assertEqual(len(played(workers_build)), 6)

    def test_a_killed_worker_loses_nothing_and_no_chunk_comes_twice(self):
        marker = os.path.join(workers_build, "kill-worker")
        open(marker, "w").close()
        from selfplay import generate
        written = []
        real_write = archives.write

        def write(path, games):
            written.append(path)
            real_write(path, games)

        generate.archives.write = write
        try:
            rc, err = self.generate(4)
        finally:
            generate.archives.write = real_write
        self.assertEqual(rc, 0, err)
        self.assertFalse(os.path.exists(marker), "no worker was killed")
        self.assertEqual(sorted(written), sorted(set(written)))
        self.assertEqual(len(written), 4)
        self.assert_chunks(4)
        # The killed task played nothing (the fake kills before its first game); its chunk was
        # played once elsewhere.
        self.assertEqual(sorted(played(workers_build)), list(range(8)))

    def test_a_cut_archive_is_refused_by_name_and_played_again(self):
        rc, err = self.generate(2)
        self.assertEqual(rc, 0, err)
        path = os.path.join(self.f["data"], "self-1-1.tar.xz")
        size = os.path.getsize(path)
        with open(path, "r+b") as f:
            f.truncate(size // 2)
        rc, err = self.generate(2)
        self.assertEqual(rc, 0, err)
        self.assertIn(f"{path}: cut", err)
        self.assert_chunks(2)
        log = played(workers_build)
        self.assertEqual((sorted(log[:4]), log[4:]), ([0, 1, 2, 3], [2, 3]))

    def test_a_worker_of_another_build_is_refused(self):
        self.f.build = fake_build(os.path.join(self.dir, "other"), "fake-2")
        rc, err = self.generate(2)
        self.assertEqual(rc, 1)
        self.assertIn("runs build fake-1", err)
        self.assertIn("the driver build fake-2", err)
        self.assertFalse(os.listdir(self.f["data"]) if os.path.isdir(self.f["data"]) else [])
        self.assertEqual(played(workers_build), [])


class Archives(unittest.TestCase):
    def test_damaged_archives_are_refused_with_the_reason(self):
        with tempfile.TemporaryDirectory() as d:
            good = os.path.join(d, "good.tar.xz")
            archives.write(good, {"g3.kif": b"51 random\nR+2\n", "g2.kif": b"R0\n"})
            self.assertEqual(archives.check(good), ["g2.kif", "g3.kif"])
            with open(good, "rb") as f:
                data = f.read()
            foreign = os.path.join(d, "foreign.tar.xz")
            with tarfile.open(foreign, "w:xz") as t:
                info = tarfile.TarInfo("notes.txt")
                t.addfile(info, io.BytesIO(b""))
            cases = [("cut", data[:len(data) - 20], "cut"),
                     ("half", data[:len(data) // 2], "cut"),
                     ("garbage", b"\xfd7zXZ\x00" + b"\x17" * 200, "cannot be read"),
                     ("empty", b"", "cut")]
            for name, content, reason in cases:
                with self.subTest(name):
                    p = os.path.join(d, f"{name}.tar.xz")
                    with open(p, "wb") as f:
                        f.write(content)
                    with self.assertRaises(archives.ArchiveError) as e:
                        archives.check(p)
                    self.assertIn(reason, str(e.exception))
            with self.assertRaisesRegex(archives.ArchiveError, "notes.txt"):
                archives.check(foreign)


class Scheduler(unittest.TestCase):
    def test_a_scheduler_nobody_runs_fails_with_a_message(self):
        with tempfile.TemporaryDirectory() as d:
            f = Folders(d, fake_build(os.path.join(d, "build"), "fake-1"))
            address = f"tcp://127.0.0.1:{free_port()}"
            r = subprocess.run([LOOP, *f.args("--scheduler", address, "--connect-timeout", "2",
                                              "--stage", "generate")],
                               capture_output=True, text=True, timeout=120)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(f"no Dask scheduler answers at {address}", r.stderr)


def openssl(folder, *args):
    subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True, timeout=60)


def make_ca(folder):
    """A CA in folder (ca.crt, ca.key), made with README.md's command."""
    os.makedirs(folder)
    openssl(folder, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "30", "-subj",
            "/CN=kelmo loop test CA")
    return folder


def make_cert(ca, name):
    """(CA, certificate, key) files of a machine's certificate signed by the CA of folder ca,
    made with README.md's commands."""
    openssl(ca, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}")
    openssl(ca, "x509", "-req", "-in", f"{name}.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "30", "-out", f"{name}.crt")
    return tuple(os.path.join(ca, n) for n in ("ca.crt", f"{name}.crt", f"{name}.key"))


def tls_options(files, dask=False):
    """The driver's options for (CA, certificate, key), or with dask those of dask's commands."""
    names = ("--tls-ca-file", "--tls-cert", "--tls-key") if dask else \
        ("--tls-ca", "--tls-cert", "--tls-key")
    return [x for pair in zip(names, files) for x in pair]


def stop(p):
    p.terminate()
    try:
        p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


@unittest.skipUnless(shutil.which("dask") and shutil.which("openssl"), "needs dask and openssl")
class MutualTls(unittest.TestCase):
    """A scheduler and a worker started with README.md's commands on 127.0.0.1 over tls://, with
    certificates of a CA made here: a chunk goes there and back; a driver whose certificate or
    CA is not the cluster's, or that speaks plain tcp, is turned away with the reason."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(dir=tmp)
        ca = make_ca(os.path.join(cls.dir, "ca"))
        scheduler, worker = make_cert(ca, "scheduler"), make_cert(ca, "worker")
        cls.driver = make_cert(ca, "driver")
        cls.stranger = make_cert(make_ca(os.path.join(cls.dir, "other")), "driver")
        port = free_port()
        cls.address = f"tls://127.0.0.1:{port}"
        # The worker plays with the module's fake build (KELMO_BUILD) and imports the task from
        # this checkout, as README.md says.
        cls.start("scheduler", "dask", "scheduler", "--host", "127.0.0.1", "--port", str(port),
                  "--protocol", "tls", "--dashboard-address", "127.0.0.1:0",
                  *tls_options(scheduler, dask=True))
        cls.start("worker", "dask", "worker", cls.address, "--nthreads", "1", "--no-nanny",
                  "--host", "127.0.0.1", "--local-directory", os.path.join(cls.dir, "space"),
                  *tls_options(worker, dask=True))
        from distributed import Client
        sec = generate.Cluster(cls.address, 1, workers_build, tls=cls.driver).security()
        try:
            with Client(cls.address, security=sec, timeout=60) as c:
                c.wait_for_workers(1, timeout=60)
        except Exception:
            for name in ("scheduler", "worker"):
                sys.stderr.write(read(os.path.join(cls.dir, f"{name}.log"), "r")[-3000:])
            raise

    @classmethod
    def start(cls, name, *cmd):
        with open(os.path.join(cls.dir, f"{name}.log"), "w") as log:
            p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                 env=dict(os.environ, PYTHONPATH=HERE))
        cls.addClassCleanup(stop, p)

    def setUp(self):
        self.f = Folders(tempfile.mkdtemp(dir=self.dir),
                         fake_build(os.path.join(self.dir, "build"), "fake-1"))
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(workers_build, "played.log"))

    def generate(self, address, *more):
        return run_driver(self.f.args("--scheduler", address, "--stage", "generate", "--chunks",
                                      "1", "--chunk-games", "2", *more))

    def test_a_chunk_goes_there_and_back(self):
        rc, err = self.generate(self.address, *tls_options(self.driver))
        self.assertEqual(rc, 0, err)
        self.assertIn(f"scheduler {self.address}: 1 workers", err)
        path = os.path.join(self.f["data"], "self-1-0.tar.xz")
        self.assertEqual(archives.check(path), ["g0.kif", "g1.kif"])
        with tarfile.open(path) as t:
            self.assertEqual(t.extractfile("g1.kif").read().decode(), expected_game(1, 0, 1))
        self.assertEqual(sorted(played(workers_build)), [0, 1])

    def test_drivers_the_cluster_does_not_trust_are_refused(self):
        ca, cert, key = self.driver
        _, other_cert, other_key = self.stranger
        plain = self.address.replace("tls://", "tcp://")
        cases = [
            ("another CA", self.address, tls_options(self.stranger),
             "(CERTIFICATE_VERIFY_FAILED): its certificate is not signed by the CA of --tls-ca"),
            ("a certificate of another CA", self.address,
             tls_options((ca, other_cert, other_key)),
             "the scheduler refused the driver's certificate; --tls-cert must be signed by"),
            ("plain tcp", plain, ["--connect-timeout", "2"],
             f"the scheduler at {plain} did not answer Dask's handshake"),
        ]
        for name, address, options, message in cases:
            with self.subTest(name):
                rc, err = self.generate(address, *options)
                self.assertEqual(rc, 1, err)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(self.f["data"]))
        self.assertIn("tls://HOST:PORT with --tls-ca, --tls-cert and --tls-key", err)
        self.assertEqual(played(workers_build), [])

    def test_a_driver_without_a_certificate_is_refused(self):
        import ssl
        from distributed.security import Security
        ca = self.driver[0]

        class NoCertificate(Security):
            def get_connection_args(self, role):
                ctx = ssl.create_default_context(cafile=ca)
                ctx.check_hostname = False
                return {"ssl_context": ctx, "require_encryption": True, "extra_conn_args": {}}

        cluster = generate.Cluster(self.address, 1, workers_build, timeout=10, tls=self.driver)
        cluster.security = lambda: NoCertificate(require_encryption=True)
        with self.assertRaises(LoopError) as e:
            cluster.client()
        self.assertIn("the scheduler refused the driver's certificate", str(e.exception))
        self.assertRegex(str(e.exception), r"failed \([A-Z0-9_]*CERTIFICATE[A-Z0-9_]*\)")


class SchedulerAddress(unittest.TestCase):
    """The --scheduler address and the TLS files, checked before any connection (the addresses
    of 192.0.2.0/24 and 2001:db8::/32 are documentation's: nothing answers there)."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(dir=tmp)
        ca = make_ca(os.path.join(cls.dir, "ca"))
        cls.files = make_cert(ca, "driver")
        cls.other_key = make_cert(ca, "other")[2]
        cls.f = Folders(cls.dir, fake_build(os.path.join(cls.dir, "build"), "fake-1"))

    def main(self, *argv):
        """driver.main's exit status and stderr, with a Dask client that cannot connect."""
        err = io.StringIO()
        with contextlib.redirect_stderr(err), \
                mock.patch("distributed.Client", side_effect=OSError("refused")) as client:
            try:
                rc = driver.main(self.f.args(*argv, "--stage", "generate"))
            except SystemExit as e:
                rc = e.code
        return rc, err.getvalue(), client.called

    def test_unsafe_or_unworkable_options_are_refused_before_connecting(self):
        ca, cert, key = self.files
        remote = "carries no authentication, and whoever reaches the scheduler runs code"
        cases = [
            (["--scheduler", "tcp://192.0.2.1:8786"], f"tcp:// to another machine {remote}"),
            (["--scheduler", "192.0.2.1:8786"], f"tcp:// to another machine {remote}"),
            (["--scheduler", "tcp://[2001:db8::1]:8786"], remote),
            (["--scheduler", "tcp://kelmo.example:8786"], remote),
            (["--scheduler", "ws://192.0.2.1:8786"], remote),
            (["--scheduler", "tls://192.0.2.1:8786"], "a tls:// scheduler needs --tls-ca"),
            (["--scheduler", "tls://192.0.2.1:8786", "--tls-ca", ca, "--tls-cert", cert],
             "--tls-ca, --tls-cert and --tls-key go together"),
            (["--scheduler", "tcp://192.0.2.1:8786", *tls_options(self.files)],
             "the scheduler's address is tls://HOST:PORT"),
            (tls_options(self.files), "are for a --scheduler tls://HOST:PORT"),
            (["--scheduler", "tls://192.0.2.1:8786",
              *tls_options((ca, cert, os.path.join(self.dir, "none.key")))],
             "none.key: no such file"),
            (["--scheduler", "tls://192.0.2.1:8786", *tls_options((ca, cert, self.other_key))],
             "cannot be loaded together (KEY_VALUES_MISMATCH)"),
            (["--scheduler", "tls://192.0.2.1:8786", *tls_options((key, cert, key))],
             "driver.key: not a PEM certificate"),
        ]
        for argv, message in cases:
            with self.subTest(" ".join(argv)):
                rc, err, connected = self.main(*argv)
                self.assertEqual(rc, 2, err)
                self.assertIn(message, err)
                self.assertFalse(connected)
        # The refusal of plain tcp says how to set up TLS, and how to go without it.
        rc, err, _ = self.main("--scheduler", "tcp://192.0.2.1:8786")
        for words in ("`dask scheduler --protocol tls --tls-ca-file CA --tls-cert CERT",
                      "`dask worker tls://HOST:PORT --tls-ca-file CA", "--tls-key KEY",
                      'README.md, "Self-play on many machines"', "or --insecure"):
            self.assertIn(words, err)

    def test_plain_tcp_is_taken_on_the_loopback_address_or_with_insecure(self):
        warning = "--insecure: the connections to tcp://192.0.2.1:8786 carry no authentication"
        cases = [(["--scheduler", "tcp://127.0.0.1:8786"], 0),
                 (["--scheduler", "tcp://localhost:8786"], 0),
                 (["--scheduler", "tcp://[::1]:8786"], 0),
                 (["--scheduler", "127.0.0.2:8786"], 0),
                 (["--scheduler", "tcp://192.0.2.1:8786", "--insecure"], 1),
                 (["--scheduler", "tls://192.0.2.1:8786", "--insecure",
                   *tls_options(self.files)], 0)]
        for argv, warnings_wanted in cases:
            with self.subTest(" ".join(argv)):
                rc, err, connected = self.main(*argv)
                self.assertEqual((rc, connected), (1, True), err)
                self.assertIn(f"no Dask scheduler answers at {argv[1]} (refused)", err)
                self.assertEqual(err.count(warning), warnings_wanted, err)


class LocalClusterSecurity(unittest.TestCase):
    def test_the_driver_cluster_speaks_tls_and_takes_no_fixed_port(self):
        # Port 8787 (the scheduler's default HTTP port) is busy: taken here if nobody has it.
        with socket.socket() as busy:
            with contextlib.suppress(OSError):
                busy.bind(("", 8787))
                busy.listen()
            cluster = generate.Cluster(None, 1, workers_build)
            try:
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    client = cluster.client()
                self.assertEqual([str(w.message) for w in caught if "8787" in str(w.message)],
                                 [])
                self.assertTrue(client.scheduler.address.startswith("tls://127.0.0.1:"),
                                client.scheduler.address)
                self.assertEqual(client.submit(len, "abc").result(timeout=60), 3)
                http = cluster.cluster.scheduler.http_server.port
                self.assertNotEqual(http, 8787)
            finally:
                cluster.close()


class Elo(unittest.TestCase):
    def test_known_values(self):
        for score, want in ((0.5, 0.0), (0.75, 190.85), (0.25, -190.85), (0.9, 381.7),
                            (1.0, math.inf), (0.0, -math.inf)):
            with self.subTest(score=score):
                self.assertAlmostEqual(elo.elo(score), want, places=1)
        # 60 of 100: 70 Elo, the score's standard error sqrt(0.24 / 100).
        s, e, lo, hi = elo.interval(60, 0, 40)
        self.assertAlmostEqual(s, 0.6)
        self.assertAlmostEqual(e, 70.4, places=1)
        self.assertAlmostEqual(lo, 2.8, places=1)
        self.assertAlmostEqual(hi, 143.9, places=1)
        # Draws narrow the interval around the same score.
        _, e0, lo0, hi0 = elo.interval(50, 0, 50)
        _, e1, lo1, hi1 = elo.interval(25, 50, 25)
        self.assertEqual((e0, e1), (0.0, 0.0))
        self.assertAlmostEqual(hi1 - lo1, (hi0 - lo0) / math.sqrt(2), delta=2.0)

    def test_tally_counts_engine_one_by_colour(self):
        with tempfile.TemporaryDirectory() as d:
            for g, result in ((0, "R+10"), (1, "R+4"), (2, "R0"), (4, "R-2"), (5, "R-64")):
                with open(os.path.join(d, f"g{g}.kif"), "w") as f:
                    f.write(f"37\n{result}\n")
            # Engine 1 is black in even games: won 0 and 5, drew 2, lost 1 and 4; 3 is missing.
            self.assertEqual(elo.tally(d, 6), (2, 1, 2, 5))
            self.assertEqual(elo.tally(d, 2), (1, 0, 1, 2))


class WholeIteration(unittest.TestCase):
    """train/loop as the user runs it (its own cluster of two workers), stopped after the
    generation and again in training, then to the end of an iteration."""

    def test_stopped_twice_and_resumed(self):
        d = tempfile.mkdtemp(dir=tmp)
        f = Folders(d, fake_build(os.path.join(d, "build"), "fake-1", real=True))
        # The teacher's games: a few of the fake's, under a folder as make-games packs them.
        os.makedirs(f["teacher"])
        with tarfile.open(os.path.join(f["teacher"], "t-0.tar.xz"), "w:xz") as t:
            for g in range(6):
                data = loop_fakes.game(random.Random(g), 6, 0).encode()
                info = tarfile.TarInfo(f"t/g{g}.kif")
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
        argv = [LOOP, *f.args("--iterations", "1", "--chunks", "2", "--chunk-games", "4",
                              "--workers", "2", "--epochs", "1", "--gate-games", "4",
                              "--gate-threshold", "0", "--train-args", "--batch 16 --threads 1")]
        env = dict(os.environ, KELMO_WEIGHTS_CACHE=os.path.join(d, "cache"))
        env.pop("KELMO_BUILD")
        r = subprocess.run(argv + ["--stage", "generate"], capture_output=True, text=True,
                           env=env, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(played(f.build)), list(range(8)))
        self.assertFalse(os.path.exists(f["records"]))

        # Stopped in training: the driver passes SIGTERM on and stops after the trainer.
        p = subprocess.Popen(argv, stderr=subprocess.PIPE, text=True, env=env)
        run = os.path.join(f["runs"], "loop-1")
        while not os.path.isdir(run) and p.poll() is None:
            time.sleep(0.05)
        p.send_signal(signal.SIGTERM)
        err = p.communicate(timeout=300)[1]
        self.assertEqual(p.returncode, 128 + signal.SIGTERM, err)
        self.assertIn("stopped by SIGTERM", err)
        self.assertFalse(os.path.exists(os.path.join(f["history"], "001")))

        r = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(played(f.build)), 8, "games were played again")
        # The records were made (and, the iteration done, removed with their scratch games).
        self.assertEqual(os.listdir(f["records"]), [])
        self.assertFalse(os.path.exists(os.path.join(f["games"], "loop-1")))
        gate = sorted(os.listdir(os.path.join(f["games"], "gate-1")))
        self.assertEqual(gate, [f"g{g}.kif" for g in range(4)])
        fig = json.loads(read(os.path.join(f["history"], "001", "figures.json")))
        self.assertEqual((fig["iteration"], fig["games"], fig["gate"]["games"]), (1, 8, 4))
        self.assertEqual(fig["epochs"], 1)
        self.assertGreater(fig["visit_records"], 8 * 20)
        self.assertGreater(fig["positions"], fig["visit_records"])
        for name in ("No6026_0.0001_400.dat", "No6201C_0.0001_220k.dat"):
            new = read(os.path.join(run, name))
            self.assertEqual(read(os.path.join(f["trained"], name)), new)
            self.assertEqual(read(os.path.join(f["history"], "001", name)), new)
        rows = read(f["loop.csv"], "r").splitlines()
        self.assertEqual(rows[0].split(",")[:3], ["iteration", "games", "positions"])
        self.assertEqual(len(rows), 2)
        self.assertTrue(rows[1].startswith("1,8,") and rows[1].endswith(",yes"), rows[1])
        self.assertEqual(read(f["loop.png"])[:4], b"\x89PNG")

        # Done: the same command again changes nothing.
        before = os.path.getmtime(os.path.join(f["history"], "001", "figures.json"))
        r = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getmtime(os.path.join(f["history"], "001", "figures.json")),
                         before)


if __name__ == "__main__":
    unittest.main()
