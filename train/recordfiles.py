"""Record files written from Python for the trainer's tests: the layouts of records.py, with
the head words, planes and visit counts given directly."""
import struct

import numpy as np

import records


def write(path, rtype, heads, planes):
    """A file of type rtype: heads (n, 3) int, planes (n, P, 8, 8) uint8 (P the type's planes)."""
    heads, planes = np.asarray(heads, np.int32), np.asarray(planes, np.uint8)
    n, p = planes.shape[:2]
    rec = np.dtype([("head", "<i4", (3,)), ("planes", "u1", (p, 8, 8))])
    body = np.zeros(n, rec)
    body["head"], body["planes"] = heads, planes
    with open(path, "wb") as f:
        f.write(struct.pack("<4i", records.MAGIC, rtype, p, 0) + body.tobytes())


def visit_planes(inputs, counts):
    """The eight planes of visit records: inputs (n, 6, 8, 8) and counts (n, 64) -> (n, 8, 8, 8),
    the counts' low bytes in plane 6 and high bytes in plane 7."""
    counts = np.asarray(counts, np.int64).reshape(-1, 8, 8)
    return np.concatenate([np.asarray(inputs, np.uint8),
                           (counts & 255).astype(np.uint8)[:, None],
                           (counts >> 8).astype(np.uint8)[:, None]], axis=1)


def write_visits(path, inputs, counts, moves, drawn=None, totals=None):
    """A visits file whose head words follow from the counts unless given."""
    counts = np.asarray(counts, np.int64)
    n = len(counts)
    totals = counts.sum(axis=1) if totals is None else totals
    drawn = np.zeros(n, np.int64) if drawn is None else drawn
    write(path, records.VISITS, np.stack([moves, totals, drawn], axis=1),
          visit_planes(inputs, counts))


def random_inputs(rng, n):
    """n records' six input planes of bytes 0 and 255."""
    return rng.integers(0, 2, (n, 6, 8, 8)).astype(np.uint8) * 255


def random_visits(rng, n):
    """Visit counts on three to six squares of each record, and the played (most visited) one."""
    counts = np.zeros((n, 64), np.int64)
    for i in range(n):
        squares = rng.choice(64, rng.integers(3, 7), replace=False)
        counts[i, squares] = rng.integers(1, 400, len(squares))
    return counts, counts.argmax(axis=1)


def write_set(folder, rng, policy=0, visits=0, value=0, name="r"):
    """Random policy (6026), visits (6400) and value (6201) files in folder, for runs that need
    records of every kind and no meaning in them; the paths written, by kind."""
    out = {}
    if policy:
        out["policy"] = f"{folder}/{name}-policy.dat"
        write(out["policy"], records.POLICY,
              np.stack([rng.integers(0, 64, policy), np.zeros(policy), np.zeros(policy)], axis=1),
              random_inputs(rng, policy))
    if visits:
        out["visits"] = f"{folder}/{name}-visits.dat"
        counts, moves = random_visits(rng, visits)
        write_visits(out["visits"], random_inputs(rng, visits), counts, moves)
    if value:
        out["value"] = f"{folder}/{name}-value.dat"
        write(out["value"], records.VALUE,
              np.stack([rng.integers(-1, 2, value), np.zeros(value), np.zeros(value)], axis=1),
              random_inputs(rng, value))
    return out
