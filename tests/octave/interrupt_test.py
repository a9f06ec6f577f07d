#!/usr/bin/env python3
"""Ctrl-C during a long call stops it, and Octave stays usable.

Usage: interrupt_test.py OCTAVE_CLI PLUGIN_DIR TOOLBOX_DIR

Runs Octave interactively on a pipe, starts a long call, sends SIGINT to the
process as a terminal would after a few seconds, and checks that Octave is
back at its prompt within MAX_STOP seconds, that the call did not finish, and
that the session still computes.  One case per long loop: the denoising
engine (a window as large as 200 on a 3000 x 3000 image, about half a minute
here on one thread) and vostrane (a 5000 x 5000 map that selects everything,
window half size 30).
"""
import queue
import signal
import subprocess
import sys
import threading
import time

MAX_STOP = 2.0
CASES = [
    ("engine",
     "randn ('state', 1); Y = 100 * randn (3000);",
     "X = denoise_image (Y, 20, 'halfsize', 200, 'threads', 1);"),
    ("vostrane",
     "randn ('state', 1); D = randn (5000); S = ones (5000);",
     "e = vostrane (S, D, D, 30);"),
]


def read_lines(stream, lines):
    for line in iter(stream.readline, ""):
        lines.put((time.monotonic(), line.rstrip("\n")))
    lines.put((time.monotonic(), None))


def wait_for(lines, text, timeout, seen):
    """The time at which a line containing `text` arrived, or None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            when, line = lines.get(timeout=0.05)
        except queue.Empty:
            continue
        if line is None:
            return None
        seen.append(line)
        if text in line:
            return when
    return None


def run_case(octave, plugin_dir, toolbox_dir, name, setup, call):
    process = subprocess.Popen(
        [octave, "--norc", "--quiet", "--interactive", "--no-line-editing", "--no-window-system",
         "--path", plugin_dir, "--path", toolbox_dir],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        bufsize=1)
    lines = queue.Queue()
    threading.Thread(target=read_lines, args=(process.stdout, lines), daemon=True).start()
    seen = []

    def send(command):
        process.stdin.write(command + "\n")
        process.stdin.flush()

    try:
        send(setup + " disp ('ready'); fflush (stdout);")
        if wait_for(lines, "ready", 120, seen) is None:
            return "%s: the setup did not finish: %s" % (name, seen[-5:])
        send("disp ('started'); fflush (stdout); " + call + " disp ('finished'); fflush (stdout);")
        if wait_for(lines, "started", 30, seen) is None:
            return "%s: the call did not start: %s" % (name, seen[-5:])
        time.sleep(3.0)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        send("printf ('alive\\n'); fflush (stdout); disp (6 * 7); fflush (stdout);")
        back = wait_for(lines, "alive", 120, seen)
        if back is None:
            return "%s: Octave did not come back: %s" % (name, seen[-5:])
        if any("finished" in line for line in seen):
            return "%s: the call finished before the interrupt; make it longer" % name
        if wait_for(lines, "42", 30, seen) is None:
            return "%s: Octave does not compute after the interrupt: %s" % (name, seen[-5:])
        stop = back - sent
        print("%s: back at the prompt %.2f s after SIGINT" % (name, stop))
        if stop > MAX_STOP:
            return "%s: took %.2f s to stop (at most %.1f s)" % (name, stop, MAX_STOP)
        send("exit")
        process.wait(timeout=60)
        return None
    finally:
        if process.poll() is None:
            process.kill()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    octave, plugin_dir, toolbox_dir = sys.argv[1:]
    failures = [f for f in (run_case(octave, plugin_dir, toolbox_dir, *case) for case in CASES)
                if f]
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
