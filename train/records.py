"""Training-record files, read in place (memory-mapped).

A file is a header of four little-endian int32 (magic 10003, type, planes, reserved) and then
records of 12 + 64 * planes bytes: three int32 head words and one byte (0 or 255) per square
for each plane, square = 8 * row + column from the top left. The trainer reads two types, both
with the six input planes from the side to move:
  6026 policy records: head word 0 is the square of the move played there;
  6201 value records:  head word 0 the result for the side to move (1 won, 0 drawn, -1 lost),
                       word 1 its final disc difference, word 2 1 when the solver gave it.
"""
import os
import stat

import numpy as np

MAGIC = 10003
POLICY, VALUE = 6026, 6201
PLANES = 6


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


class Records:
    """head (n, 3) int32 and planes (n, 6, 8, 8) uint8, both views of the mapped file."""

    def __init__(self, path, expect_type):
        try:
            st = os.stat(path)
        except OSError as e:
            raise RecordError(f"{path}: cannot open ({e.strerror})") from None
        if not stat.S_ISREG(st.st_mode):
            raise RecordError(f"{path}: not a regular file")
        size = st.st_size
        if size < 16:
            raise RecordError(f"{path}: {size} bytes, shorter than the 16-byte header")
        magic, rtype, planes, _ = np.fromfile(path, dtype="<i4", count=4)
        if magic != MAGIC:
            raise RecordError(f"{path}: not a record file (magic {magic}, expected {MAGIC})")
        if rtype != expect_type:
            raise RecordError(f"{path}: records of type {rtype}, expected {expect_type}")
        if planes != PLANES:
            raise RecordError(f"{path}: {planes} planes a record, expected {PLANES}")
        width = 12 + 64 * PLANES
        if (size - 16) % width:
            raise RecordError(f"{path}: {size - 16} bytes of records is no whole number of "
                              f"{width}-byte records (a cut file?)")
        n = (size - 16) // width
        self.path, self.count = path, n
        if n == 0:
            self.head = np.zeros((0, 3), np.int32)
            self.planes = np.zeros((0, PLANES, 8, 8), np.uint8)
            return
        rec = np.dtype([("head", "<i4", (3,)), ("planes", "u1", (PLANES, 8, 8))])
        m = np.memmap(path, dtype=rec, mode="r", offset=16, shape=(n,))
        self.head, self.planes = m["head"], m["planes"]
        bad = first_bad_planes(self.planes)
        if bad is not None:
            raise RecordError(f"{path}: plane bytes other than 0 and 255 (record {bad})")
        if expect_type == POLICY and ((self.head[:, 0] < 0) | (self.head[:, 0] > 63)).any():
            raise RecordError(f"{path}: a move square outside 0..63")
        if expect_type == VALUE and ~np.isin(self.head[:, 0], (-1, 0, 1)).all():
            raise RecordError(f"{path}: a result other than -1, 0 or 1")


def load_all(paths, expect_type):
    """Every file's records, in order: (heads, planes) as lists of views."""
    return [Records(p, expect_type) for p in paths]
