"""Ctrl-C during a solve: the watch that interrupts the solves of the main thread at once.

Python runs its SIGINT handler only between bytecodes, so without the watch KeyboardInterrupt
would wait for the end of the whole search (the solve is one call into the library).
"""

import os
import signal
import threading

from .binding import load


class SignalWatch:
    """Interrupts the solves that run in the main thread when SIGINT arrives.

    During such a solve the signal module's wakeup file descriptor is a pipe of this object
    (the previous one is put back afterwards, and gets every byte forwarded): Python's C-level
    handler writes the signal's number there at once, a thread of this object reads it and
    interrupts the solve.  The interrupt is withdrawn when the solve returns, unless the caller
    had asked for one with interrupt() too.  One watch per process, made at first need.
    """

    _instance = None

    @classmethod
    def get(cls):
        if cls._instance is None:
            cls._instance = cls()
        return cls._instance

    def __init__(self):
        self._r, self._w = os.pipe()
        os.set_blocking(self._w, False)
        self._lock = threading.Lock()
        self._active = {}  # handle -> [interrupted by the watch]
        self._forward = -1
        threading.Thread(target=self._loop, name="orvale-sigint", daemon=True).start()

    def _loop(self):
        while True:
            data = os.read(self._r, 64)
            with self._lock:
                if signal.SIGINT in data:
                    for h, fired in self._active.items():
                        fired[0] = True
                        load().orvale_interrupt(h)
                forward = self._forward
            if forward >= 0:
                try:
                    os.write(forward, data)
                except OSError:
                    pass

    def enter(self, h):
        with self._lock:
            self._active[h] = [False]
        old = signal.set_wakeup_fd(self._w, warn_on_full_buffer=False)
        self._forward = old
        return old

    def leave(self, h, old, keep_interrupt):
        signal.set_wakeup_fd(old)
        with self._lock:
            self._forward = -1
            fired = self._active.pop(h)[0]
        if fired and not keep_interrupt:
            load().orvale_clear_interrupt(h)
