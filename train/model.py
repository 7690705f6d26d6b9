"""The networks of the weight files, in PyTorch, and their export.

Both files hold the same tower: a 3x3 stem from the six input planes to 128 channels with ReLU,
and five residual blocks of two 3x3 convolutions (ReLU after the first, ReLU after the sum).
The policy file ends with a 3x3 convolution to one plane whose softmax over the 64 squares is
the move distribution; the value file with one weight per channel and square (channel by
channel, c*64 + square) and a bias, whose logistic is the side to move's chance to win. We
train one tower with both heads and write it into both files.

Files are raw little-endian float32 in this order: stem weights [128][6][3][3], stem biases,
for each of the ten tower convolutions weights [128][128][3][3] then biases, then the head's
weights and its one bias.
"""
import os
import sys

import numpy as np
import torch
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atomic  # noqa: E402

PLANES, CH, BLOCKS = 6, 128, 5
# Lengths in floats: the tower (stem and ten convolutions, weights and biases), each file's head
# (the policy's 3x3 convolution to one plane, the value's weight per channel and square, each with
# its bias), and the two files: 1484033 and 1491073 floats.
TOWER_FLOATS = (CH * PLANES * 9 + CH) + 2 * BLOCKS * (CH * CH * 9 + CH)
POLICY_HEAD = CH * 9 + 1
VALUE_HEAD = CH * 64 + 1
POLICY_FLOATS = TOWER_FLOATS + POLICY_HEAD
VALUE_FLOATS = TOWER_FLOATS + VALUE_HEAD


class Net(nn.Module):
    """The weight files' network; a narrower or shallower tower (channels, blocks) only serves
    quick tests of the trainer, since the engine reads the standard one alone."""

    def __init__(self, channels=CH, blocks=BLOCKS):
        super().__init__()
        self.blocks = blocks
        self.stem = nn.Conv2d(PLANES, channels, 3, padding=1)
        self.convs = nn.ModuleList([nn.Conv2d(channels, channels, 3, padding=1)
                                    for _ in range(2 * blocks)])
        self.policy = nn.Conv2d(channels, 1, 3, padding=1)
        self.value = nn.Linear(channels * 64, 1)

    def tower(self, x):
        x = torch.relu(self.stem(x))
        for b in range(self.blocks):
            y = torch.relu(self.convs[2 * b](x))
            x = torch.relu(x + self.convs[2 * b + 1](y))
        return x

    def forward(self, x):
        """Policy logits (N, 64) and value logits (N,) of planes x (N, 6, 8, 8)."""
        t = self.tower(x)
        return self.policy(t).flatten(1), self.value(t.flatten(1)).squeeze(1)

    def policy_logits(self, x):
        return self.policy(self.tower(x)).flatten(1)

    def value_logits(self, x):
        return self.value(self.tower(x).flatten(1)).squeeze(1)


def _tower_arrays(net):
    out = []
    for conv in [net.stem, *net.convs]:
        out += [conv.weight, conv.bias]
    return out


def _floats(tensors):
    return np.concatenate([t.detach().cpu().float().numpy().ravel() for t in tensors]).astype("<f4")


def policy_floats(net):
    return _floats(_tower_arrays(net) + [net.policy.weight, net.policy.bias])


def value_floats(net):
    return _floats(_tower_arrays(net) + [net.value.weight, net.value.bias])


def write_floats(path, floats):
    atomic.write_file(path, lambda f: f.write(floats.tobytes()))


POLICY_FILE = "No6026_0.0001_400.dat"
VALUE_FILE = "No6201C_0.0001_220k.dat"


def export(net, folder):
    """Writes both weight files into folder, each in the loader's layout."""
    p, v = policy_floats(net), value_floats(net)
    standard = net.stem.out_channels == CH and net.blocks == BLOCKS
    assert not standard or (p.size == POLICY_FLOATS and v.size == VALUE_FLOATS), (p.size, v.size)
    write_floats(os.path.join(folder, POLICY_FILE), p)
    write_floats(os.path.join(folder, VALUE_FILE), v)


def load(net, policy_path, value_path=None):
    """Sets the tower and policy head from a policy file, and the value head from a value file
    (whose tower is then ignored): the inverse of export."""
    w = np.fromfile(policy_path, dtype="<f4")
    if w.size != POLICY_FLOATS:
        raise ValueError(f"{policy_path}: {w.size * 4} bytes, a policy file has {POLICY_FLOATS * 4}")
    at = 0
    with torch.no_grad():
        for t in _tower_arrays(net) + [net.policy.weight, net.policy.bias]:
            t.copy_(torch.from_numpy(w[at:at + t.numel()].reshape(t.shape)))
            at += t.numel()
        if value_path:
            v = np.fromfile(value_path, dtype="<f4")
            if v.size != VALUE_FLOATS:
                raise ValueError(f"{value_path}: {v.size * 4} bytes, a value file has {VALUE_FLOATS * 4}")
            tail = v[TOWER_FLOATS:]
            net.value.weight.copy_(torch.from_numpy(tail[:CH * 64].reshape(1, CH * 64)))
            net.value.bias.copy_(torch.from_numpy(tail[CH * 64:]))
