"""The trainer's tests: the export read back by the engine, a tiny run, refused record files.

Needs the built programs: KELMO_GTP and KELMO_RECORDS name them (the test command sets both),
and KELMO_GAMES the folder of test game records.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
        with tempfile.TemporaryDirectory() as d:
            pol, val = make_records(d, 2, os.path.join(d, "r"))
            args = ["--policy", pol, "--value", val, "--out", os.path.join(d, "run"),
                    "--epochs", "2", "--batch", "16", "--holdout", "0.2", "--bf16", "no"]
            train.main(args + ["--max-steps", "3"])
            ck = torch.load(os.path.join(d, "run", "checkpoint.pt"))
            self.assertEqual((ck["epoch"], ck["step"]), (0, 3))
            rows = train.main(args)
            self.assertEqual([r["epoch"] for r in rows], [1, 2])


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


if __name__ == "__main__":
    unittest.main()
