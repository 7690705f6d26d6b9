"""Whole-file writes for the driver (train/atomic.py's, plus folders)."""
import os

import atomic  # train/atomic.py; train/ is on the path of the loop and its tests


write_file = atomic.write_file


def write_bytes(path, data):
    atomic.write_file(path, lambda f: f.write(data))


def write_text(path, text):
    write_bytes(path, text.encode())


def sync_dir(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def sync_tree(folder):
    """Flushes every file of a folder and the folder itself to the disk (before a rename
    publishes it)."""
    for name in os.listdir(folder):
        p = os.path.join(folder, name)
        if os.path.isfile(p):
            fd = os.open(p, os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
    sync_dir(folder)
