"""Visit records and what the trainer makes of them: files read back and refused, the target
distributions (turned with their planes), training towards visit shares, and the old records'
share of an epoch."""
import contextlib
import io
import os
import struct
import sys
import tempfile
import unittest
from unittest import mock

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402
import recordfiles  # noqa: E402
import records  # noqa: E402
import train  # noqa: E402


class VisitFiles(unittest.TestCase):
    def test_counts_read_back_at_their_squares(self):
        rng = np.random.default_rng(1)
        inputs = recordfiles.random_inputs(rng, 3)
        counts = np.zeros((3, 64), np.int64)
        counts[0, [0, 19, 63]] = [1, 300, 65535]  # bytes of both planes, up to the largest
        counts[1, 37] = 256
        counts[2, [7, 56]] = [255, 2]
        drawn = np.array([0, 1, 0])
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "v.dat")
            recordfiles.write_visits(path, inputs, counts, [19, 37, 7], drawn)
            r = records.Records(path, (records.POLICY, records.VISITS))
            self.assertEqual((r.type, r.count), (records.VISITS, 3))
            self.assertEqual(r.counts.shape, (3, 64))
            np.testing.assert_array_equal(r.counts[:], counts)
            np.testing.assert_array_equal(np.asarray(r.counts), counts)
            np.testing.assert_array_equal(r.counts[np.array([2, 0])], counts[[2, 0]])
            self.assertEqual(r.counts[1][37], 256)
            np.testing.assert_array_equal(r.planes, inputs)
            np.testing.assert_array_equal(r.head, [[19, 65836, 0], [37, 256, 1], [7, 257, 0]])

    def test_malformed_files_are_refused_with_their_reason(self):
        rng = np.random.default_rng(2)
        n = 40
        inputs = recordfiles.random_inputs(rng, n)
        counts, moves = recordfiles.random_visits(rng, n)
        heads = np.stack([moves, counts.sum(axis=1), np.zeros(n, np.int64)], axis=1)
        good = recordfiles.visit_planes(inputs, counts)

        def body(heads=heads, planes=good):
            rec = np.dtype([("head", "<i4", (3,)), ("planes", "u1", (8, 8, 8))])
            b = np.zeros(n, rec)
            b["head"], b["planes"] = heads, planes
            return b.tobytes()

        def header(magic=10003, rtype=6400, planes=8):
            return struct.pack("<4i", magic, rtype, planes, 0)

        def changed(record, col=None, value=None, square=None, count=None, plane=None):
            h, p = heads.copy(), good.copy()
            if col is not None:
                h[record, col] = value
            if square is not None:  # a count changed, the total kept
                p[record, 6:8].reshape(2, 64)[:, square] = [count & 255, count >> 8]
            if plane is not None:
                p[record, plane, 4, 4] = 7
            return header() + body(h, p)

        unvisited = int(np.flatnonzero(counts[25] == 0)[0])
        all_zero = good.copy()
        all_zero[30, 6:8] = 0
        zero_heads = heads.copy()
        zero_heads[30, 1] = 0
        total = "a visit total other than the sum of the counts"
        m18 = int(moves[18])
        # (case, file bytes, words of the reason)
        cases = [
            ("input plane byte", changed(11, plane=3),
             "plane bytes other than 0 and 255 (record 11)"),
            ("total not the sum", changed(17, col=1, value=heads[17, 1] + 1),
             f"{total} (record 17)"),
            ("count changed", changed(18, square=m18, count=int(counts[18, m18]) + 256),
             f"{total} (record 18)"),
            ("no visits", header() + body(zero_heads, all_zero),
             "a visit total not above 0 (record 30)"),
            ("negative total", changed(4, col=1, value=-5), "a visit total not above 0 (record 4)"),
            ("square 64", changed(8, col=0, value=64), "a move square outside 0..63 (record 8)"),
            ("square -1", changed(9, col=0, value=-1), "a move square outside 0..63 (record 9)"),
            ("move without visits", changed(25, col=0, value=unvisited),
             "the move played has no visits (record 25)"),
            ("drawn flag 2", changed(33, col=2, value=2),
             "a drawn flag other than 0 or 1 (record 33)"),
            ("drawn flag -1", changed(34, col=2, value=-1),
             "a drawn flag other than 0 or 1 (record 34)"),
            ("cut record", (header() + body())[:-1], "no whole number of 524-byte records"),
            ("six planes", header(planes=6) + body(), "6 planes a record, expected 8"),
            ("wrong magic", header(magic=10004) + body(), "magic 10004"),
            ("value type", header(rtype=6201) + body(),
             "records of type 6201, expected 6026 or 6400"),
            ("short header", header()[:10], "shorter than the 16-byte header"),
        ]
        with tempfile.TemporaryDirectory() as d, mock.patch.object(records, "CHECK_CHUNK", 16):
            path = os.path.join(d, "v.dat")
            with open(path, "wb") as f:
                f.write(header() + body())
            self.assertEqual(records.Records(path, records.VISITS).count, n)
            # Plane 6 and 7 bytes are counts, not input bytes.
            self.assertTrue(((good[:, 6:] != 0) & (good[:, 6:] != 255)).any())
            for name, data, words in cases:
                with self.subTest(name):
                    with open(path, "wb") as f:
                        f.write(data)
                    with self.assertRaises(records.RecordError) as e:
                        records.Records(path, (records.POLICY, records.VISITS))
                    self.assertIn(words, str(e.exception))
                    self.assertTrue(str(e.exception).startswith(f"{path}: "))
            with open(path, "wb") as f:
                f.write(changed(12, col=2, value=5))
            with self.assertRaises(SystemExit) as e:
                train.main(["--policy", path, "--value", path, "--out", os.path.join(d, "run")])
            self.assertEqual(e.exception.code,
                             f"train: {path}: a drawn flag other than 0 or 1 (record 12)")

    def test_a_visits_file_is_no_value_file_nor_a_policy_file_of_six_planes(self):
        with tempfile.TemporaryDirectory() as d:
            files = recordfiles.write_set(d, np.random.default_rng(3), visits=3)
            with self.assertRaises(records.RecordError) as e:
                records.Records(files["visits"], records.VALUE)
            self.assertIn("records of type 6400, expected 6201", str(e.exception))


class Targets(unittest.TestCase):
    def test_mixed_files_give_one_hot_and_visit_share_targets(self):
        rng = np.random.default_rng(4)
        with tempfile.TemporaryDirectory() as d:
            pol = recordfiles.write_set(d, rng, policy=5, name="a")["policy"]
            vis = os.path.join(d, "v.dat")
            inputs = recordfiles.random_inputs(rng, 4)
            counts, moves = recordfiles.random_visits(rng, 4)
            recordfiles.write_visits(vis, inputs, counts, moves)
            s = train.Stream([vis, pol, vis], train.POLICY_TYPES)
            self.assertEqual(s.count, 13)
            pr = records.Records(pol, records.POLICY)
            idx = np.array([12, 4, 0, 6, 9, 4])
            planes, heads, targets = s.batch(idx)
            expect = np.zeros((6, 64), np.float32)
            for row, i in enumerate(idx):
                if 4 <= i < 9:
                    expect[row, pr.head[i - 4, 0]] = 1.0
                    np.testing.assert_array_equal(planes[row].numpy() * 255, pr.planes[i - 4])
                else:
                    v = i % 9
                    expect[row] = counts[v] / counts[v].sum()
                    self.assertEqual(heads[row, 0].item(), moves[v])
                    np.testing.assert_array_equal(planes[row].numpy() * 255, inputs[v])
            np.testing.assert_allclose(targets.numpy(), expect, rtol=1e-6)
            np.testing.assert_allclose(targets.sum(1).numpy(), 1.0, rtol=1e-6)

    def test_a_corner_s_visits_turn_with_the_planes_under_each_symmetry(self):
        """Record: a disc and all the visits on the top right corner (h1, square 7). A network
        that puts its move on its disc scores the target (and the move played) only where
        target and planes were turned alike."""
        inputs = np.zeros((1, 6, 8, 8), np.uint8)
        inputs[0, 0, 0, 7] = 255
        counts = np.zeros((1, 64), np.int64)
        counts[0, 7] = 90
        # Transpose (bit 0), then flip the rows (bit 1), then the columns (bit 2).
        corner = [7, 56, 63, 0, 0, 63, 56, 7]

        class OnTheDisc(torch.nn.Module):
            def forward(self, x):
                self.seen = x[:, 0].reshape(len(x), 64).clone()
                return 50.0 * self.seen, torch.zeros(len(x))

        net = OnTheDisc()
        with tempfile.TemporaryDirectory() as d:
            vis = os.path.join(d, "v.dat")
            recordfiles.write_visits(vis, inputs, counts, [7])
            val = recordfiles.write_set(d, np.random.default_rng(5), value=1)["value"]
            sp, sv = train.Stream([vis], train.POLICY_TYPES), train.Stream([val], records.VALUE)
            for t in range(8):
                with self.subTest(symmetry=t):
                    b = train.batch_sums(net, sp, sv, [0], [0], [t], [0])
                    self.assertEqual(net.seen[0].nonzero().flatten().tolist(), [corner[t]])
                    self.assertLess(b.policy.item(), 1e-6)
                    self.assertEqual(b.move_hits, 1)


class SoftTraining(unittest.TestCase):
    def test_the_network_learns_the_visit_shares(self):
        """Positions visited 60:30:10 over three squares: trained, the network's move
        distribution comes near those shares, not onto the move played alone."""
        rng = np.random.default_rng(3)
        k = 4
        inputs = recordfiles.random_inputs(rng, k)
        counts = np.zeros((k, 64), np.int64)
        for i in range(k):
            counts[i, rng.choice(64, 3, replace=False)] = [60, 30, 10]
        shares = counts / counts.sum(axis=1, keepdims=True)
        x = torch.from_numpy(inputs).float() / 255.0

        def loss(net):
            with torch.no_grad():
                p = torch.log_softmax(net(x)[0], 1).numpy()
            return -(shares * p).sum(axis=1).mean(), np.exp(p)

        with tempfile.TemporaryDirectory() as d:
            vis = os.path.join(d, "v.dat")
            recordfiles.write_visits(vis, np.tile(inputs, (16, 1, 1, 1)), np.tile(counts, (16, 1)),
                                     np.tile(counts.argmax(axis=1), 16))
            val = recordfiles.write_set(d, rng, value=8)["value"]
            torch.manual_seed(1)
            net = model.Net(16, 1)
            before, _ = loss(net)
            with contextlib.redirect_stderr(io.StringIO()):
                train.main(["--policy", vis, "--value", val, "--out", os.path.join(d, "run"),
                            "--epochs", "20", "--batch", "16", "--holdout", "0", "--lr", "1e-2",
                            "--bf16", "no", "--test-tower", "16", "1", "--value-weight", "0",
                            "--threads", "1"])
            net.load_state_dict(torch.load(os.path.join(d, "run", "checkpoint.pt"))["net"])
            after, probs = loss(net)
        entropy = -(shares[0][shares[0] > 0] * np.log(shares[0][shares[0] > 0])).sum()
        self.assertLess(after, before - 2.0, (before, after))
        self.assertLess(after, entropy + 0.3, (after, entropy))
        for i in range(k):
            got = probs[i][np.argsort(-counts[i])[:3]]
            np.testing.assert_allclose(got, [0.6, 0.3, 0.1], atol=0.12, err_msg=f"position {i}")


class OldRecords(unittest.TestCase):
    def data(self, d, recent, old, extra=()):
        rng = np.random.default_rng(6)
        r = recordfiles.write_set(d, rng, policy=recent, value=recent, name="recent")
        o = recordfiles.write_set(d, rng, visits=old, value=old, name="old")
        a = train.parse_args(["--policy", r["policy"], "--value", r["value"], "--out", d,
                              "--old-policy", o["visits"], "--old-value", o["value"],
                              "--holdout", "0.1", "--batch", "8", *extra])
        return a, train.Data(a)

    def test_old_records_are_the_stated_share_of_each_epoch(self):
        with tempfile.TemporaryDirectory() as d:
            for share, extra in [(0.25, []), (0.4, ["--old-share", "0.4"]),
                                 (0.0, ["--old-share", "0"])]:
                with self.subTest(share=share):
                    a, data = self.data(d, 1000, 2000, extra)
                    self.assertEqual(a.old_share, share)
                    steps = data.epoch_records() // a.batch
                    samples = []
                    for epoch in range(3):
                        porder, vorder = data.orders(a.seed, epoch, steps, a.batch)
                        old = porder[porder >= data.recent_p]
                        self.assertEqual(len(porder), data.epoch_records())
                        self.assertEqual(len(old), len(np.unique(old)))  # each one once
                        self.assertAlmostEqual(len(old) / len(porder), share, delta=0.002)
                        self.assertLess(porder.max(), data.sp.count)
                        # Every recent training record, none held out.
                        recent = np.sort(porder[porder < data.recent_p])
                        np.testing.assert_array_equal(recent, data.ptrain)
                        self.assertGreater(len(data.pheld), 0)
                        self.assertTrue((data.pheld < data.recent_p).all())
                        self.assertTrue((data.vheld < data.recent_v).all())
                        v_old = np.mean(vorder >= data.recent_v)
                        self.assertAlmostEqual(v_old, share, delta=0.03)
                        samples.append(set(old.tolist()))
                    if share:
                        self.assertNotEqual(samples[0], samples[1])  # a new sample each epoch

    def test_all_old_records_when_there_are_too_few(self):
        with tempfile.TemporaryDirectory() as d:
            a, data = self.data(d, 1000, 50)
            porder, _ = data.orders(a.seed, 0, data.epoch_records() // a.batch, a.batch)
            np.testing.assert_array_equal(np.sort(porder[porder >= data.recent_p]),
                                          data.recent_p + np.arange(50))

    def test_old_records_train_beside_the_recent_ones(self):
        with tempfile.TemporaryDirectory() as d:
            a, _ = self.data(d, 64, 64)
            with contextlib.redirect_stderr(io.StringIO()):
                rows = train.main(["--policy", *a.policy, "--value", *a.value,
                                   "--old-policy", *a.old_policy, "--old-value", *a.old_value,
                                   "--out", os.path.join(d, "run"), "--epochs", "1",
                                   "--batch", "8", "--test-tower", "4", "1", "--bf16", "no",
                                   "--threads", "1"])
            self.assertEqual([r["epoch"] for r in rows], [1])


class Options(unittest.TestCase):
    def test_refused_combinations(self):
        base = ["--policy", "p", "--value", "v", "--out", "o"]
        cases = [(["--old-share", "1"], "--old-share"),
                 (["--old-share", "-0.1"], "--old-share"),
                 (["--procs", "2", "--rank", "0", "--world-size", "2", "--master", "h:1"],
                  "exclude each other"),
                 (["--rank", "0"], "go together"),
                 (["--rank", "2", "--world-size", "2", "--master", "h:1"], "below --world-size"),
                 (["--rank", "0", "--world-size", "2", "--master", "h"], "HOST:PORT"),
                 (["--procs", "0"], "--procs"),
                 (["--procs", "4", "--batch", "3"], "--batch 3")]
        for extra, words in cases:
            with self.subTest(extra=extra):
                err = io.StringIO()
                with contextlib.redirect_stderr(err), self.assertRaises(SystemExit) as e:
                    train.parse_args(base + extra)
                self.assertEqual(e.exception.code, 2)
                self.assertIn(words, err.getvalue())
        self.assertEqual(train.parse_args(base).old_share, 0.0)
        self.assertEqual(train.parse_args(base + ["--old-value", "x"]).old_share, 0.25)


if __name__ == "__main__":
    unittest.main()
