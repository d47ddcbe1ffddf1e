"""Checks that the AI settings gallery, ended by a signal, leaves nothing behind as it does
when its window is closed: no fake server process and no temporary folder.

Usage: ai_settings_gallery_checks.py GALLERY
The gallery runs offscreen with a temporary folder of its own (TMPDIR); the check waits for
its ready line, notes its helper processes and folders, sends the signal and waits for it
to end.
"""
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# What a check starts is killed when the check ends, however it ends: otherwise a server left
# running holds the output ctest reads until its time limit.
ENDS_WITH_TEST = ["setpriv", "--pdeathsig", "KILL", "--"]

GALLERY = None


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def first_line(stream, limit=120):
    ready, _, _ = select.select([stream], [], [], limit)
    return stream.readline() if ready else ""


def wait_for(condition, limit=60):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class EndsOnSignals(unittest.TestCase):
    def test_a_signal_leaves_no_helper_and_no_folder(self):
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="zemb-gallery-check-") as scratch, \
                    tempfile.TemporaryDirectory(prefix="zemb-gallery-runtime-") as runtime:
                # Qt makes a runtime folder in TMPDIR when none is set; that one is not the gallery's.
                os.chmod(runtime, 0o700)
                environment = dict(os.environ, TMPDIR=scratch, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
                gallery = subprocess.Popen([*ENDS_WITH_TEST, GALLERY, "--interactive"], stdout=subprocess.PIPE,
                                           text=True, env=environment)
                helpers = []
                try:
                    line = first_line(gallery.stdout)
                    self.assertTrue(line, "the gallery never said its window was shown")
                    self.assertEqual(json.loads(line), {"window": "shown"})
                    helpers = descendants(gallery.pid)
                    self.assertTrue(helpers)
                    self.assertTrue(os.listdir(scratch))
                    gallery.send_signal(getattr(signal, name))
                    gallery.wait(timeout=120)
                    self.assertEqual(gallery.returncode, 0)
                    self.assertTrue(wait_for(lambda: not any(alive(pid) for pid in helpers)),
                                    [pid for pid in helpers if alive(pid)])
                    self.assertEqual(os.listdir(scratch), [])
                finally:
                    if gallery.poll() is None:
                        gallery.kill()
                        gallery.wait()
                    gallery.stdout.close()
                    # What a failed run left behind is this check's to end.
                    for pid in helpers:
                        if alive(pid):
                            os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    GALLERY = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
