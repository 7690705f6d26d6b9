"""Training-record files, read in place (memory-mapped).

A file is a header of four little-endian int32 (magic 10003, type, planes, reserved) and then
records of 12 + 64 * planes bytes: three int32 head words and one byte per square for each
plane, square = 8 * row + column from the top left. The trainer reads three types, all with the
six input planes (bytes 0 or 255) from the side to move first:
  6026 policy records: head word 0 is the square of the move played there;
  6201 value records:  head word 0 the result for the side to move (1 won, 0 drawn, -1 lost),
                       word 1 its final disc difference, word 2 1 when the solver gave it;
  6400 visit records:  eight planes; planes 6 and 7 are the low and high bytes of each square's
                       visit count at the search's root; word 0 the square of the move played
                       (which has visits), word 1 the sum of the counts (above 0), word 2 1 when
                       the move was drawn in proportion to the counts, else 0.
"""
import os
import stat

import numpy as np

MAGIC = 10003
POLICY, VALUE, VISITS = 6026, 6201, 6400
PLANES = 6  # the input planes every type starts with
TYPE_PLANES = {POLICY: PLANES, VALUE: PLANES, VISITS: PLANES + 2}


# Records checked at a time: a chunk's copy stays a few megabytes however long the file.
CHECK_CHUNK = 16384


class RecordError(Exception):
    pass


def first_bad_planes(planes):
    """The number of the first record with a plane byte other than 0 and 255, or None."""
    for start in range(0, len(planes), CHECK_CHUNK):
        # Contiguous, so the test below runs at memory speed; 0 and 255 are the only bytes whose
        # successor modulo 256 is 0 or 1.
        chunk = np.ascontiguousarray(planes[start:start + CHECK_CHUNK])
        bad = (chunk + np.uint8(1)) > 1
        if bad.any():
            return start + int(np.argmax(bad.reshape(len(chunk), -1).any(axis=1)))
    return None


class Counts:
    """The visit counts of a visits file as an (n, 64) array computed on access from the two
    count planes: counts[i] or counts[idx] reads only the records asked for."""

    def __init__(self, count_planes):
        self._planes = count_planes  # (n, 2, 8, 8) uint8: low bytes, high bytes
        self.shape = (len(count_planes), 64)

    def __len__(self):
        return self.shape[0]

    def __getitem__(self, idx):
        p = np.asarray(self._planes[idx])
        lo = p[..., 0, :, :].astype(np.int32)
        hi = p[..., 1, :, :].astype(np.int32)
        return (lo + 256 * hi).reshape(p.shape[:-3] + (64,))

    def __array__(self, dtype=None):
        a = self[:]
        return a if dtype is None else a.astype(dtype)


def first_bad_visits(head, counts):
    """(record number, reason) of the first record whose head words do not fit its counts, or
    None; read in chunks like the plane check."""
    for start in range(0, len(head), CHECK_CHUNK):
        h = np.asarray(head[start:start + CHECK_CHUNK])
        c = counts[start:start + CHECK_CHUNK]
        move = h[:, 0]
        outside = (move < 0) | (move > 63)
        played = c[np.arange(len(h)), np.clip(move, 0, 63)]
        checks = [(outside, "a move square outside 0..63"),
                  (h[:, 1] <= 0, "a visit total not above 0"),
                  (h[:, 1] != c.sum(axis=1), "a visit total other than the sum of the counts"),
                  (~outside & (played == 0), "the move played has no visits"),
                  ((h[:, 2] != 0) & (h[:, 2] != 1), "a drawn flag other than 0 or 1")]
        firsts = [(int(np.argmax(bad)), reason) for bad, reason in checks if bad.any()]
        if firsts:
            at, reason = min(firsts, key=lambda f: f[0])
            return start + at, reason
    return None


class Records:
    """head (n, 3) int32 and planes (n, 6, 8, 8) uint8, both views of the mapped file; for a
    visits file also counts, the (n, 64) visit counts (see Counts), else None.

    expect is the type the file must have, or a tuple of the types it may have; `type` is the
    file's."""

    def __init__(self, path, expect):
        expect = (expect,) if isinstance(expect, int) else tuple(expect)
        try:
            st = os.stat(path)
        except OSError as e:
            raise RecordError(f"{path}: cannot open ({e.strerror})") from None
        if not stat.S_ISREG(st.st_mode):
            raise RecordError(f"{path}: not a regular file")
        size = st.st_size
        if size < 16:
            raise RecordError(f"{path}: {size} bytes, shorter than the 16-byte header")
        magic, rtype, planes, _ = (int(w) for w in np.fromfile(path, dtype="<i4", count=4))
        if magic != MAGIC:
            raise RecordError(f"{path}: not a record file (magic {magic}, expected {MAGIC})")
        if rtype not in expect:
            raise RecordError(f"{path}: records of type {rtype}, expected "
                              f"{' or '.join(str(t) for t in expect)}")
        want = TYPE_PLANES[rtype]
        if planes != want:
            raise RecordError(f"{path}: {planes} planes a record, expected {want}")
        width = 12 + 64 * planes
        if (size - 16) % width:
            raise RecordError(f"{path}: {size - 16} bytes of records is no whole number of "
                              f"{width}-byte records (a cut file?)")
        n = (size - 16) // width
        self.path, self.count, self.type = path, n, rtype
        self.counts = None
        if n == 0:
            self.head = np.zeros((0, 3), np.int32)
            self.planes = np.zeros((0, PLANES, 8, 8), np.uint8)
            if rtype == VISITS:
                self.counts = Counts(np.zeros((0, 2, 8, 8), np.uint8))
            return
        rec = np.dtype([("head", "<i4", (3,)), ("planes", "u1", (planes, 8, 8))])
        m = np.memmap(path, dtype=rec, mode="r", offset=16, shape=(n,))
        self.head, self.planes = m["head"], m["planes"][:, :PLANES]
        bad = first_bad_planes(self.planes)
        if bad is not None:
            raise RecordError(f"{path}: plane bytes other than 0 and 255 (record {bad})")
        if rtype == POLICY and ((self.head[:, 0] < 0) | (self.head[:, 0] > 63)).any():
            raise RecordError(f"{path}: a move square outside 0..63")
        if rtype == VALUE and ~np.isin(self.head[:, 0], (-1, 0, 1)).all():
            raise RecordError(f"{path}: a result other than -1, 0 or 1")
        if rtype == VISITS:
            self.counts = Counts(m["planes"][:, PLANES:])
            bad = first_bad_visits(self.head, self.counts)
            if bad is not None:
                raise RecordError(f"{path}: {bad[1]} (record {bad[0]})")


def load_all(paths, expect):
    """Every file's Records, in order."""
    return [Records(p, expect) for p in paths]
