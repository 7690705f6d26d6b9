"""Chunk archives: the games of one generation task as train/data/self-<iter>-<chunk>.tar.xz.

A chunk archive holds only game records named g<n>.kif at its top level. It is written whole
(under a temporary name in the same folder, flushed, then renamed), so an archive that exists
was complete when written; one cut or damaged since is refused by check() with the reason.
"""
import io
import lzma
import os
import re
import tarfile

from . import atomicio

GAME = re.compile(r"g(\d+)\.kif")


class ArchiveError(Exception):
    pass


def game_number(name):
    """n of a "g<n>.kif" name, or None."""
    m = GAME.fullmatch(name)
    return int(m.group(1)) if m else None


def write(path, games):
    """Writes games ({"g<n>.kif": bytes}) as the archive path, whole or not at all."""
    names = sorted(games, key=game_number)
    if not names or any(game_number(n) is None for n in names):
        raise ArchiveError(f"{path}: nothing but g<n>.kif records may go in a chunk")

    def fill(raw):
        with tarfile.open(fileobj=raw, mode="w:xz") as tar:
            for name in names:
                data = games[name]
                info = tarfile.TarInfo(name)
                info.size, info.mode, info.mtime = len(data), 0o644, 0
                tar.addfile(info, io.BytesIO(data))

    atomicio.write_file(path, fill)


def check(path):
    """The game names in the chunk archive path, read through to its end; ArchiveError with
    the reason when it is cut, damaged or holds anything but g<n>.kif records."""
    try:
        # The whole compressed stream first: a cut after the tar's last block shows only here.
        with lzma.open(path) as f:
            while f.read(1 << 20):
                pass
        names = []
        with tarfile.open(path, "r:xz") as tar:
            for m in tar:
                if not m.isfile() or game_number(m.name) is None:
                    raise ArchiveError(f"holds {m.name!r}, not a g<n>.kif record")
                if len(tar.extractfile(m).read()) != m.size:
                    raise ArchiveError(f"{m.name} is cut")
                names.append(m.name)
    except ArchiveError:
        raise
    except EOFError:
        raise ArchiveError("cut (the compressed stream ends early)") from None
    except (OSError, lzma.LZMAError, tarfile.TarError) as e:
        raise ArchiveError(f"cannot be read ({e})") from None
    if not names:
        raise ArchiveError("holds no game")
    return names


def count(path):
    """The number of game records in an archive (read through)."""
    with tarfile.open(path, "r:xz") as tar:
        return sum(1 for m in tar
                   if m.isfile() and game_number(os.path.basename(m.name)) is not None)


def unpack(path, dest):
    """Extracts the g<n>.kif records of an archive into dest, without the archive's folders
    (the teacher's archives keep theirs under NAME/). Returns their number."""
    os.makedirs(dest, exist_ok=True)
    n = 0
    with tarfile.open(path, "r:xz") as tar:
        for m in tar:
            base = os.path.basename(m.name)
            if not m.isfile() or game_number(base) is None:
                continue
            with open(os.path.join(dest, base), "wb") as f:
                f.write(tar.extractfile(m).read())
            n += 1
    return n
