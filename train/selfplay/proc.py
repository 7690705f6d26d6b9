"""The driver's programs and signals.

A program the driver runs (kelmo-records, the trainer, kelmo-games) leads a session of its own,
so a Ctrl-C at the terminal reaches the driver alone; the driver passes each SIGINT or SIGTERM
on to the program (a SIGHUP, the end of the terminal's session, as SIGTERM), which stops in its
own way (the trainer saves its checkpoint, kelmo-games keeps its whole records), waits for it
and stops after it. A program whose driver dies gets SIGTERM. Outside a program a signal stops
the driver at once (raises Stopped): what is whole on the disk stays, the rest is made again.
"""
import os
import signal
import subprocess
import sys
import time

from .task import die_with_parent

CAUGHT = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class LoopError(Exception):
    """A fault the user must see: the driver prints it and stops (exit 1)."""


class Stopped(Exception):
    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class Signals:
    def __init__(self):
        self.child = None
        self.signum = None
        self.starting = False
        self.saved = {}

    def __enter__(self):
        for s in CAUGHT:
            self.saved[s] = signal.signal(s, self._on)
        return self

    def __exit__(self, *exc):
        for s, h in self.saved.items():
            signal.signal(s, h)

    def _on(self, signum, frame):
        if self.signum is None:
            self.signum = signum
        if self.starting:
            return
        if self.child is not None and self.child.poll() is None:
            self._pass_on(signum)
            return
        raise Stopped(signum)

    def _pass_on(self, signum):
        try:
            os.killpg(self.child.pid, signal.SIGTERM if signum == signal.SIGHUP else signum)
        except ProcessLookupError:
            pass

    def run(self, cmd, what):
        """Runs cmd to its end; its exit status. Stopped if a signal came meanwhile."""
        if self.signum is not None:
            raise Stopped(self.signum)
        # A signal while the child starts is only noted (and passed on below), so that none
        # finds it started but unknown.
        self.starting = True
        try:
            self.child = subprocess.Popen(cmd, start_new_session=True, preexec_fn=die_with_parent)
        except OSError as e:
            raise LoopError(f"{what}: cannot start {cmd[0]} ({e.strerror})") from None
        finally:
            self.starting = False
        if self.signum is not None:
            self._pass_on(self.signum)
        try:
            rc = self.child.wait()
        finally:
            self.child = None
        if self.signum is not None:
            raise Stopped(self.signum)
        if rc in (-signal.SIGINT, -signal.SIGTERM, 128 + signal.SIGINT, 128 + signal.SIGTERM):
            # Stopped from outside (its own group was signalled): so is the loop.
            raise Stopped(abs(rc) - 128 if rc > 0 else -rc)
        return rc


_last = [0.0]
_open = [False]  # a progress line waits for its end


def bar(done, total, text, end=False):
    """A progress line on stderr, redrawn at most twice a second and at the end."""
    now = time.monotonic()
    if not end and done < total and now - _last[0] < 0.5:
        return
    _last[0] = now
    width = 30
    filled = int(width * done / max(total, 1))
    sys.stderr.write(f"\r[{'#' * filled}{' ' * (width - filled)}] {text}")
    _open[0] = not (end or done >= total)
    if not _open[0]:
        sys.stderr.write("\n")
    sys.stderr.flush()


def log(text):
    if _open[0]:
        sys.stderr.write("\n")
        _open[0] = False
    print(f"loop: {text}", file=sys.stderr, flush=True)
