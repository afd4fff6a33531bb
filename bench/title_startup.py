#!/usr/bin/env python3
# The title screen's start-up: the time from the program's start (execve) to the first block
# handed to the sound device, and its peak resident memory, each the median of several runs.
#
#   bench/title_startup.py BUILD/program/xmcue-title [runs]
#
# The program runs on a pseudo-terminal that answers its cursor-position query at once, as a
# terminal does, with the silent sound device. The first block is handed to the device when
# MusicPlay starts it, right before the player thread is created and given its priority;
# strace, tracing only execve, clone3 and sched_setscheduler (through seccomp, so that the
# program otherwise runs at full speed), timestamps both ends. The peak resident memory
# (VmHWM) is read from /proc in separate runs without strace, after a second of playing.
import os
import pty
import re
import select
import shutil
import statistics
import sys
import tempfile
import time

CURSOR_QUERY = b"\x1b[6n"
CURSOR_REPLY = b"\x1b[1;1R"


def run_on_terminal(argv, seconds, on_running=None):
    """Runs argv on a pseudo-terminal for `seconds`, answering cursor queries, then presses
    Enter; calls on_running(pid) just before. Returns the exit status."""
    env = dict(os.environ, XMCUE_AUDIO_DEVICE="silent", TERM="xterm")
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(argv[0], argv, env)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.01)
        if not ready:
            continue
        try:
            output = os.read(fd, 65536)
        except OSError:
            break
        for _ in range(output.count(CURSOR_QUERY)):
            os.write(fd, CURSOR_REPLY)
    if on_running:
        on_running(pid)
    os.write(fd, b"\r")
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return status


def start_up_ms(program, strace):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "trace")
        argv = [strace, "-f", "--seccomp-bpf", "-ttt", "-e", "trace=execve,clone3,sched_setscheduler", "-o", log,
                program]
        run_on_terminal(argv, 0.5)
        lines = open(log).read().splitlines()
    started = created = None
    threads = {}
    for line in lines:
        fields = line.split(None, 2)
        if len(fields) < 3:
            continue
        stamp = float(fields[1])
        if started is None and fields[2].startswith("execve("):
            started = stamp
        match = re.search(r"clone3\(.*=> \{parent_tid=\[(\d+)\]\}", fields[2])
        if match:
            threads[match.group(1)] = stamp
        match = re.match(r"sched_setscheduler\((\d+), SCHED_FIFO", fields[2])
        if match and created is None and match.group(1) in threads:
            created = threads[match.group(1)]
    if started is None or created is None:
        sys.exit("the player thread was not seen starting; is the song playing?")
    return (created - started) * 1000


def peak_rss_kib(program):
    peak = []

    def read_peak(pid):
        status = open(f"/proc/{pid}/status").read()
        peak.append(int(re.search(r"VmHWM:\s+(\d+) kB", status).group(1)))

    run_on_terminal([program], 1.0, read_peak)
    return peak[0]


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: title_startup.py BUILD/program/xmcue-title [runs]")
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    strace = shutil.which("strace")
    if strace is None:
        sys.exit("strace is needed (apt-get install strace)")
    start_ups = [start_up_ms(program, strace) for _ in range(runs)]
    peaks = [peak_rss_kib(program) for _ in range(min(runs, 5))]
    print(f"start-up to the first block handed to the device: median {statistics.median(start_ups):.2f} ms "
          f"(min {min(start_ups):.2f}, max {max(start_ups):.2f}, {runs} runs)")
    print(f"peak resident memory: median {statistics.median(peaks) / 1024:.2f} MiB "
          f"(max {max(peaks) / 1024:.2f} MiB)")


if __name__ == "__main__":
    main()
