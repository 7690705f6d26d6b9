#!/usr/bin/python3
"""PyTorch's best batch-1 time for the policy network, built from the same weight file.

    torch_compare.py <policy weight file> <our policy ms>

The network is the trainer's (train/model.py), loaded from the weight file as the engine loads
it: the tower and the 3x3 policy convolution to one plane, softmax over the 64 squares (the
value head is not part of what is timed). PyTorch runs on two threads through jit.trace, freeze
and optimize_for_inference; its best time of many runs is compared with ours.
"""
import os
import sys
import time

import torch

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "train"))
import model  # noqa: E402


class Policy(torch.nn.Module):
    """The move distribution of one position, as the engine computes it."""

    def __init__(self, path):
        super().__init__()
        self.net = model.Net()
        model.load(self.net, path)

    def forward(self, x):
        return torch.softmax(self.net.policy(self.net.tower(x)).reshape(1, 64), dim=1)


def main():
    path, ours = sys.argv[1], float(sys.argv[2])
    torch.set_num_threads(2)
    with torch.no_grad():
        policy = Policy(path).eval()
        x = torch.zeros(1, model.PLANES, 8, 8)
        x[0, 2] = 1.0  # an empty board's planes: the timing does not depend on the values
        net = torch.jit.optimize_for_inference(torch.jit.freeze(torch.jit.trace(policy, x)))
        for _ in range(50):
            net(x)
        best = float("inf")
        for _ in range(500):
            t0 = time.perf_counter()
            net(x)
            best = min(best, (time.perf_counter() - t0) * 1000.0)
    print(f"PyTorch {torch.__version__} best batch-1 policy {best:.3f} ms on 2 threads; "
          f"ours {ours:.3f} ms; ratio {ours / best:.2f}")


if __name__ == "__main__":
    main()
