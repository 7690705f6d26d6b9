#!/usr/bin/python3
"""PyTorch's best batch-1 time for the policy network, built from the same weight file.

    torch_compare.py <policy weight file> <our policy ms>

The network as the engine evaluates it: a 3x3 stem from six planes to 128 channels with ReLU,
five residual blocks of two 3x3 convolutions (ReLU after the first, ReLU after the sum), and a
3x3 policy convolution to one plane, softmax over the 64 squares. The weight file holds every
convolution as weights [out][in][3][3], then biases, little-endian floats. PyTorch runs on two
threads through jit.trace, freeze and optimize_for_inference; its best time of many runs is
compared with ours.
"""
import sys
import time

import numpy as np
import torch

CH, CONVS, PLANES = 128, 10, 6


class Policy(torch.nn.Module):
    def __init__(self, w):
        super().__init__()
        at = 0

        def conv(cin, cout):
            nonlocal at
            c = torch.nn.Conv2d(cin, cout, 3, padding=1)
            n = cout * cin * 9
            c.weight.data = torch.from_numpy(w[at:at + n].reshape(cout, cin, 3, 3).copy())
            at += n
            c.bias.data = torch.from_numpy(w[at:at + cout].copy())
            at += cout
            return c

        self.stem = conv(PLANES, CH)
        self.convs = torch.nn.ModuleList([conv(CH, CH) for _ in range(CONVS)])
        self.head = conv(CH, 1)
        assert at == len(w), (at, len(w))

    def forward(self, x):
        x = torch.relu(self.stem(x))
        for b in range(CONVS // 2):
            y = torch.relu(self.convs[2 * b](x))
            x = torch.relu(x + self.convs[2 * b + 1](y))
        return torch.softmax(self.head(x).reshape(1, 64), dim=1)


def main():
    path, ours = sys.argv[1], float(sys.argv[2])
    w = np.fromfile(path, dtype="<f4")
    torch.set_num_threads(2)
    with torch.no_grad():
        model = Policy(w).eval()
        x = torch.zeros(1, PLANES, 8, 8)
        x[0, 2] = 1.0  # an empty board's planes: the timing does not depend on the values
        net = torch.jit.optimize_for_inference(torch.jit.freeze(torch.jit.trace(model, x)))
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
