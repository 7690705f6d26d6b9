"""The trainer's tests: the export read back by the engine, a tiny run, a run stopped and
started again, refused record files and run folders, whole-file writes.

Needs the built programs: KELMO_GTP and KELMO_RECORDS name them (the test command sets both),
and KELMO_GAMES the folder of test game records.
"""
import contextlib
import io
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atomic  # noqa: E402
import model  # noqa: E402
import records  # noqa: E402
import train  # noqa: E402

GTP = os.environ.get("KELMO_GTP", "build/kelmo-gtp")
RECORDS = os.environ.get("KELMO_RECORDS", "build/kelmo-records")
GAMES = os.environ.get("KELMO_GAMES", "tests/data/games")


def make_records(folder, games, out):
    """kelmo-records over the first `games` test game records; the two file paths."""
    src = os.path.join(folder, "kif")
    os.makedirs(src)
    names = sorted(f for f in os.listdir(GAMES) if f.endswith(".kif"))[:games]
    for n in names:
        shutil.copy(os.path.join(GAMES, n), src)
    subprocess.run([RECORDS, "--exact-from", "10", out, src], check=True, capture_output=True)
    return out + "-policy.dat", out + "-value.dat"


class ExportRoundTrip(unittest.TestCase):
    def test_engine_reads_what_pytorch_computes(self):
        torch.manual_seed(7)
        net = model.Net()
        with torch.no_grad():  # heads far from uniform, so a wrong square or sign shows
            net.policy.weight.mul_(40.0)
            net.value.weight.mul_(40.0)
        net.eval()
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(GTP, d)  # the engine loads the weight files beside itself
            model.export(net, d)
            # One game's first 24 positions, black and white to move in turn (no pass there).
            game = sorted(f for f in os.listdir(GAMES) if f.endswith(".kif"))[0]
            with open(os.path.join(GAMES, game)) as f:
                moves = [int(l.split()[0]) for l in f if l[:1].isdigit()][:24]
            self.assertNotIn(0, moves)
            kif = os.path.join(d, "kif")
            os.makedirs(kif)
            with open(os.path.join(kif, "g.kif"), "w") as f:
                f.write("".join(f"{m}\n" for m in moves) + "R+2\n")
            subprocess.run([RECORDS, "--exact-from", "0", os.path.join(d, "r"), kif],
                           check=True, capture_output=True)
            value = records.Records(os.path.join(d, "r-value.dat"), records.VALUE)
            self.assertEqual(value.count, 24)
            x = torch.from_numpy(np.array(value.planes)).float() / 255.0
            with torch.no_grad():
                pl, vl = net(x)
            probs, wins = torch.softmax(pl, 1).numpy(), torch.sigmoid(vl).numpy()

            script = ["clear_board"]
            for i in range(24):
                side = "black" if i % 2 == 0 else "white"
                script += [f"kelmo-policy {side}", f"kelmo-value {side}"]
                p = moves[i]
                script.append(f"play {side} {'abcdefgh'[p % 9 - 1]}{p // 9}")
            out = subprocess.run([os.path.join(d, "kelmo-gtp")], input="\n".join(script) + "\nquit\n",
                                 capture_output=True, text=True, check=True).stdout
            answers = [a[1:].strip() for a in out.strip().split("\n\n")]
            at = 1
            checked_white = False
            for i in range(24):
                pol, val = answers[at], float(answers[at + 1])
                at += 3
                ours = np.zeros(64)
                for line in pol.splitlines():
                    v, pr = line.split()
                    ours[(int(v[1]) - 1) * 8 + "abcdefgh".index(v[0])] = float(pr)
                np.testing.assert_allclose(ours, probs[i], atol=1e-5, rtol=0,
                                           err_msg=f"policy of position {i}")
                self.assertGreater(probs[i].max(), 0.05)  # far from uniform
                black_wins = wins[i] if i % 2 == 0 else 1.0 - wins[i]
                self.assertAlmostEqual(val, black_wins, delta=1e-5, msg=f"value of position {i}")
                checked_white |= i % 2 == 1 and abs(wins[i] - 0.5) > 0.01
            self.assertTrue(checked_white)

    def test_load_reads_back_what_export_wrote(self):
        torch.manual_seed(3)
        a, b = model.Net(), model.Net()
        with tempfile.TemporaryDirectory() as d:
            model.export(a, d)
            model.load(b, os.path.join(d, model.POLICY_FILE), os.path.join(d, model.VALUE_FILE))
        for (n, p), (_, q) in zip(a.state_dict().items(), b.state_dict().items()):
            self.assertTrue(torch.equal(p, q), n)


class TinyRun(unittest.TestCase):
    def test_training_lowers_the_loss(self):
        with tempfile.TemporaryDirectory() as d:
            pol, val = make_records(d, 6, os.path.join(d, "r"))
            sp, sv = train.Stream([pol], records.POLICY), train.Stream([val], records.VALUE)
            self.assertGreater(sp.count, 200)
            torch.manual_seed(1)
            net = model.Net()

            def loss():
                with torch.no_grad():
                    pl, _, vl, _, _ = train.losses(net, sp, sv, np.arange(sp.count),
                                                   np.arange(sv.count))
                return pl.item() + vl.item()

            before = loss()
            torch.manual_seed(1)
            train.main(["--policy", pol, "--value", val, "--out", os.path.join(d, "run"),
                        "--epochs", "4", "--batch", "32", "--holdout", "0", "--lr", "1e-3",
                        "--threads", "2", "--bf16", "no", "--seed", "5"])
            model.load(net, os.path.join(d, "run", model.POLICY_FILE),
                       os.path.join(d, "run", model.VALUE_FILE))
            after = loss()
            self.assertLess(after, before - 0.5, (before, after))
            self.assertTrue(os.path.exists(os.path.join(d, "run", "metrics.csv")))

    def test_a_stopped_run_goes_on_from_its_checkpoint(self):
        # An older trainer's checkpoint has no training sums and no symmetry generator state.
        with tempfile.TemporaryDirectory() as d:
            pol, val = make_records(d, 2, os.path.join(d, "r"))
            for name, drop in [("this trainer's", []),
                               ("an older trainer's", ["sums", "summed", "sym"])]:
                with self.subTest(name):
                    out = os.path.join(d, name)
                    args = ["--policy", pol, "--value", val, "--out", out, "--epochs", "2",
                            "--batch", "16", "--holdout", "0.2", "--bf16", "no"]
                    train.main(args + ["--max-steps", "3"])
                    path = os.path.join(out, "checkpoint.pt")
                    ck = torch.load(path)
                    self.assertEqual((ck["epoch"], ck["step"]), (0, 3))
                    for k in drop:
                        del ck[k]
                    torch.save(ck, path)
                    rows = train.main(args)
                    self.assertEqual([r["epoch"] for r in rows], [1, 2])


class StoppedBySignal(unittest.TestCase):
    """Ctrl-C or SIGTERM: the run saves the step it was at, says so in one line, and the same
    command then goes on to exactly the run that was never stopped."""

    def run_quietly(self, args):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            try:
                train.main(args)
                code = 0
            except SystemExit as e:
                code = e.code
        return code, err.getvalue()

    def test_the_run_goes_on_from_the_step_it_was_stopped_at(self):
        with tempfile.TemporaryDirectory() as d:
            pol, val = make_records(d, 2, os.path.join(d, "r"))
            sp = train.Stream([pol], records.POLICY)
            per_epoch = len(train.split(sp.count, 0.2, 1)[0]) // 16
            self.assertGreaterEqual(per_epoch, 3)

            def args(out):
                return ["--policy", pol, "--value", val, "--out", os.path.join(d, out),
                        "--epochs", "2", "--batch", "16", "--holdout", "0.2", "--bf16", "no"]

            def files(out):
                with open(os.path.join(d, out, model.POLICY_FILE), "rb") as f:
                    p = f.read()
                with open(os.path.join(d, out, model.VALUE_FILE), "rb") as f:
                    return p, f.read()

            code, _ = self.run_quietly(args("whole"))
            self.assertEqual(code, 0)
            with open(os.path.join(d, "whole", "metrics.csv"), "rb") as f:
                whole_metrics = f.read()
            real_bar = train.bar
            # (signal, steps after which it comes, the checkpoint's epoch and step)
            cases = [(signal.SIGINT, 2, 0, 2),
                     (signal.SIGTERM, per_epoch, 0, per_epoch)]  # before the epoch's evaluation
            for sig, after, epoch, step in cases:
                out = f"stopped-{sig.name}-{after}"
                with self.subTest(signal=sig.name, after=after):
                    calls = [0]

                    def bar(*bar_args):
                        real_bar(*bar_args)
                        calls[0] += 1
                        if calls[0] == after:
                            os.kill(os.getpid(), sig)

                    handlers = [signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM)]
                    with mock.patch.object(train, "bar", bar):
                        code, err = self.run_quietly(args(out))
                    self.assertEqual([signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM)],
                                     handlers)
                    self.assertEqual(code, 128 + sig)
                    path = os.path.join(d, out, "checkpoint.pt")
                    last = err.strip().splitlines()[-1]
                    self.assertEqual(last, f"train: stopped by {sig.name} in epoch {epoch + 1} at "
                                           f"step {step}; {path} written, the same command goes "
                                           f"on from there")
                    ck = torch.load(path)
                    self.assertEqual((ck["epoch"], ck["step"]), (epoch, step))

                    code, err = self.run_quietly(args(out))
                    self.assertEqual(code, 0)
                    self.assertIn(f"going on from epoch {epoch + 1}, step {step}", err)
                    self.assertEqual(files(out), files("whole"))
                    with open(os.path.join(d, out, "metrics.csv"), "rb") as f:
                        self.assertEqual(f.read(), whole_metrics)


class RunFolder(unittest.TestCase):
    def unwritable_folder(self, d):
        """A folder that exists and refuses new files, or None."""
        folder = os.path.join(d, "read-only")
        os.mkdir(folder)
        os.chmod(folder, 0o555)
        try:
            open(os.path.join(folder, "probe"), "w").close()
        except PermissionError:
            return folder
        # The superuser writes through the mode bits; sysfs refuses even it.
        try:
            open("/sys/kelmo-probe", "w").close()
        except OSError:
            return "/sys"
        return None

    def test_a_folder_that_cannot_be_written_stops_the_run_at_once(self):
        with tempfile.TemporaryDirectory() as d:
            pol, val = make_records(d, 2, os.path.join(d, "r"))
            plain = os.path.join(d, "plain-file")
            open(plain, "w").close()
            cases = [("a file", plain, "not a folder"),
                     ("below a file", os.path.join(plain, "run"), "cannot write there"),
                     ("read-only", self.unwritable_folder(d), "cannot write there")]
            for name, out, words in cases:
                with self.subTest(name):
                    if out is None:
                        self.skipTest("no folder here refuses this user's files")
                    with self.assertRaises(SystemExit) as e:
                        train.main(["--policy", pol, "--value", val, "--out", out,
                                    "--epochs", "1", "--batch", "16", "--bf16", "no"])
                    # One line, given as the exit's message (so no traceback).
                    self.assertRegex(e.exception.code, f"^train: {re.escape(out)}: {words}[^\n]*$")
            os.chmod(os.path.join(d, "read-only"), 0o755)


class WholeFiles(unittest.TestCase):
    def test_a_failed_write_leaves_the_old_file_and_no_other(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "f")
            atomic.write_file(path, lambda f: f.write(b"old"))

            def fail(f):
                f.write(b"half of the new")
                raise OSError(28, "No space left on device")

            with self.assertRaises(OSError):
                atomic.write_file(path, fail)
            self.assertEqual(os.listdir(d), ["f"])
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"old")
            atomic.write_file(path, lambda f: f.write(b"new"))
            self.assertEqual(os.listdir(d), ["f"])
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"new")


class SymmetryTransform(unittest.TestCase):
    def test_planes_and_move_turn_together(self):
        x = torch.zeros(8, 6, 8, 8)
        x[:, 0, 2, 3] = 1.0  # a disc on d3 (row 2, column 3 counting from 0)
        sym = torch.arange(8)
        y = train.transform(x, sym)
        target = train.PERM[sym, torch.full((8,), 2 * 8 + 3)]
        for t in range(8):
            self.assertEqual(y[t, 0].flatten().nonzero().item(), target[t].item())
        self.assertEqual(len({tuple(p) for p in train.PERM.tolist()}), 8)


class BadRecordFiles(unittest.TestCase):
    def test_refused_with_a_clear_message(self):
        rec = struct.pack("<3i", 5, 0, 0) + bytes(6 * 64)
        cases = [
            ("wrong magic", struct.pack("<4i", 10004, 6026, 6, 0) + rec, "magic"),
            ("wrong type", struct.pack("<4i", 10003, 6201, 6, 0) + rec, "type 6201"),
            ("wrong planes", struct.pack("<4i", 10003, 6026, 5, 0) + rec, "5 planes"),
            ("cut record", struct.pack("<4i", 10003, 6026, 6, 0) + rec[:-1], "whole number"),
            ("short header", b"\x13\x27", "header"),
            ("bad square", struct.pack("<4i", 10003, 6026, 6, 0) + struct.pack("<3i", 64, 0, 0)
             + bytes(6 * 64), "square"),
        ]
        with tempfile.TemporaryDirectory() as d:
            for name, data, words in cases:
                with self.subTest(name):
                    path = os.path.join(d, name)
                    with open(path, "wb") as f:
                        f.write(data)
                    with self.assertRaises(records.RecordError) as e:
                        records.Records(path, records.POLICY)
                    self.assertIn(words, str(e.exception))
                    self.assertIn(path, str(e.exception))
            with self.assertRaises(SystemExit) as e:
                train.main(["--policy", os.path.join(d, "wrong magic"), "--value",
                            os.path.join(d, "wrong type"), "--out", os.path.join(d, "run")])
            self.assertIn("magic", str(e.exception.code))

    def test_every_record_s_planes_are_checked(self):
        n = 5000
        rec = np.dtype([("head", "<i4", (3,)), ("planes", "u1", (6, 8, 8))])
        good = np.zeros(n, rec)
        good["head"][:, 0] = np.arange(n) % 64
        good["planes"] = np.random.default_rng(1).integers(0, 2, (n, 6, 8, 8)) * 255
        header = struct.pack("<4i", 10003, 6026, 6, 0)
        with tempfile.TemporaryDirectory() as d, \
                mock.patch.object(records, "CHECK_CHUNK", 1000):
            path = os.path.join(d, "r.dat")
            with open(path, "wb") as f:
                f.write(header + good.tobytes())
            self.assertEqual(records.Records(path, records.POLICY).count, n)
            # Chunks' first and last records, and one past the first 4096; bytes next to 0, 255.
            for record, value in [(0, 1), (999, 254), (1000, 128), (4500, 1), (n - 1, 254)]:
                with self.subTest(record=record, value=value):
                    bad = good.copy()
                    bad["planes"][record, 5, 7, 7] = value
                    with open(path, "wb") as f:
                        f.write(header + bad.tobytes())
                    with self.assertRaises(records.RecordError) as e:
                        records.Records(path, records.POLICY)
                    self.assertEqual(str(e.exception),
                                     f"{path}: plane bytes other than 0 and 255 (record {record})")


if __name__ == "__main__":
    unittest.main()
