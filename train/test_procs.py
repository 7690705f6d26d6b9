"""The trainer in several processes (torch.distributed, gloo, on the loopback address): the
same steps as one process, every process ending with the same weights, a stop on any of them
stopping all at one step, and a process that finds no one to train with."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402
import recordfiles  # noqa: E402
import train  # noqa: E402


def run(args):
    """train.main's rows or exit code, and what it and its processes wrote on stderr."""
    sys.stderr.flush()
    saved = os.dup(2)
    ours = io.StringIO()
    with tempfile.TemporaryFile() as theirs:
        os.dup2(theirs.fileno(), 2)  # the processes' stderr is this file descriptor
        try:
            with contextlib.redirect_stderr(ours):
                try:
                    out = train.main(args)
                except SystemExit as e:
                    out = e.code
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        theirs.seek(0)
        return out, theirs.read().decode() + ours.getvalue()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Processes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        rng = np.random.default_rng(9)
        # Policy records of both kinds; steps of 21 records of each kind, 10 for one process and
        # 11 for the other, so each one's loss must be its part of the whole batch's mean;
        # 52 policy and 64 value records held out.
        f = recordfiles.write_set(d, rng, policy=120, visits=60, value=256)
        cls.base = ["--policy", f["policy"], f["visits"], "--value", f["value"], "--epochs", "2",
                    "--batch", "21", "--holdout", "0.2", "--bf16", "no", "--threads", "1",
                    "--lr", "3e-3", "--test-tower", "8", "1", "--test-rank-state"]
        # The same run in one process and in two, never stopped.
        cls.one = run(cls.base + ["--out", os.path.join(d, "one")])
        cls.two = run(cls.base + ["--out", os.path.join(d, "two"), "--procs", "2"])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def out(self, name):
        return os.path.join(self.tmp.name, name)

    def states(self, name, ranks):
        return [torch.load(os.path.join(self.out(name), f"rank-{r}.pt")) for r in ranks]

    def test_two_processes_take_the_steps_of_one(self):
        (rows1, _), (rows2, err) = self.one, self.two
        self.assertIn("in 2 processes", err)
        self.assertEqual([r["epoch"] for r in rows2], [1, 2])
        (one,), (r0, r1) = self.states("one", [0]), self.states("two", [0, 1])
        for name in one:
            self.assertTrue(torch.equal(r0[name], r1[name]), name)
            # The policy head's bias learns nothing (a softmax ignores a constant added to all
            # its logits): its gradient is rounding noise, which Adam turns into whole steps.
            if name != "policy.bias":
                np.testing.assert_allclose(r0[name].numpy(), one[name].numpy(), atol=2e-5,
                                           err_msg=name)
        self.assertFalse(torch.equal(one["stem.weight"], model.Net(8, 1).stem.weight))
        self.assertGreater(rows1[-1]["held_value_accuracy"], 0)
        for a, b in zip(rows1, rows2):
            for k in a:
                self.assertAlmostEqual(a[k], b[k], delta=2e-4, msg=k)
        self.assertEqual(sorted(os.listdir(self.out("two"))),
                         sorted([model.POLICY_FILE, model.VALUE_FILE, "checkpoint.pt",
                                 "metrics.csv", "rank-0.pt", "rank-1.pt"]))

    def test_a_signal_on_one_process_stops_both_and_the_run_goes_on(self):
        # The signal comes to rank 1, which writes nothing, after its third step.
        out = self.out("stopped")
        code, err = run(self.base + ["--out", out, "--procs", "2", "--test-signal", "1", "3"])
        self.assertEqual(code, 143)
        path = os.path.join(out, "checkpoint.pt")
        self.assertEqual(err.strip().splitlines()[-1],
                         f"train: stopped by SIGTERM in epoch 1 at step 3; {path} written, the "
                         f"same command goes on from there")
        ck = torch.load(path)
        self.assertEqual((ck["epoch"], ck["step"]), (0, 3))
        r0, r1 = self.states("stopped", [0, 1])
        for name in r0:
            self.assertTrue(torch.equal(r0[name], r1[name]), name)
            self.assertTrue(torch.equal(r0[name], ck["net"][name]), name)

        rows, err = run(self.base + ["--out", out, "--procs", "2"])
        self.assertIn("going on from epoch 1, step 3", err)
        self.assertEqual(rows, self.two[0])
        for f in (model.POLICY_FILE, model.VALUE_FILE, "metrics.csv"):
            self.assertEqual(read(os.path.join(out, f)), read(os.path.join(self.out("two"), f)), f)

    def test_a_process_alone_gives_up_at_the_timeout(self):
        port = train.free_port()
        for rank in (1, 0):
            with self.subTest(rank=rank):
                code, _ = run(self.base + ["--out", self.out(f"alone-{rank}"), "--rank", str(rank),
                                           "--world-size", "2", "--master", f"127.0.0.1:{port}",
                                           "--init-timeout", "1"])
                self.assertRegex(code, f"^train: rank {rank} of 2: the training processes did "
                                       f"not all meet at 127.0.0.1:{port} within 1 s")


if __name__ == "__main__":
    unittest.main()
