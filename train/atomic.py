"""Whole-file writes: a reader (or a run started again after a crash) sees the old file or the
new one, never a part of the new one."""
import os


def write_file(path, fill):
    """Calls fill(f) on a binary file open under a temporary name in path's folder, flushes it
    to the disk, and renames it onto path. On any failure path is left as it was and the
    temporary file is removed."""
    tmp = f"{path}.{os.getpid()}.tmp"
    try:
        with open(tmp, "wb") as f:
            fill(f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)
    # The rename itself is on the disk only once the folder is.
    fd = os.open(os.path.dirname(path) or ".", os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
