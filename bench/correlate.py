#!/usr/bin/env python3
# How close does xmcue sound to openmpt123 and xmp? For each module, render the
# first 60 s (--seconds) at 48000 Hz, 16-bit stereo with all three players, cut
# each render into 50 ms windows, take the RMS level of each side (left, then
# right; with --mono of the mix (L+R)/2) in every window, and print the Pearson
# correlation of xmcue's level curve with
# openmpt123's, and of xmp's with openmpt123's (xmp shows how far two other
# players drift apart on the same file). Also printed: each player's length of
# one pass through the song and each render's overall level in dBFS.
#
# Renders stop at the song's end or after the given seconds, whichever comes
# first. The curves are compared over min(seconds, longest of the renders); a
# shorter render is padded with silence, so a song that ends early in one player
# lowers its correlation. A player that fails, refuses the file or times out
# shows "n/a"; a level curve that does not move shows "flat" ("both silent" when
# both curves are flat).
#
# Run from anywhere, with Python 3 alone:
#   bench/correlate.py                    # the MOD, S3M and IT files of ../shared/corpus
#   bench/correlate.py song.xm other.mod  # the files named
#   bench/correlate.py --csv --seconds 30 --keep /tmp/renders *.xm
# See bench/correlate.py --help for all options.

import argparse
import array
import concurrent.futures
import csv
import glob
import json
import math
import operator
import os
import re
import shlex
import signal
import struct
import subprocess
import sys
import tempfile

RATE = 48000
WINDOW = RATE // 20  # 50 ms
GOOD = 0.95          # a correlation at least this high counts as close
SLACK = 0.02         # xmcue "keeps up with xmp" when within this of xmp's figure

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLAYERS = ("xmcue", "openmpt", "xmp")


# --- running the players ----------------------------------------------------

def run(cmd, timeout):
    """Runs cmd; returns (exit status, stdout, stderr), status None on timeout
    or when the program cannot be started."""
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "", "timed out after %g s" % timeout
    except OSError as e:
        return None, "", str(e)
    return (p.returncode, p.stdout.decode("utf-8", "replace"),
            p.stderr.decode("utf-8", "replace"))


def render_cmd(player, module, out, args):
    if player == "xmcue":
        # --exact: stop where the pass ends, as the other two do, instead of
        # letting the last notes ring out.
        return ([args.xmcue, "render", "--loops", "1", "--seconds", str(args.seconds),
                 "--exact", "--rate", str(RATE)] + shlex.split(args.xmcue_args)
                + [module, "-o", out])
    if player == "openmpt":
        # not --quiet: that also hides the only sign that it refused a file
        return (["openmpt123", "--batch", "--no-float",
                 "--samplerate", str(RATE), "--channels", "2",
                 "--end-time", str(args.seconds), "--force", "-o", out]
                + shlex.split(args.openmpt_args) + ["--", module])
    return (["xmp", "--norc", "--nocmd", "--quiet", "-f", str(RATE), "-b", "16",
             "-t", str(args.seconds), "-o", out]
            + shlex.split(args.xmp_args) + [module])


def refused(player, output):
    """Neither openmpt123 nor xmp sets its exit status when it cannot load a
    file; they only say so (openmpt123 on standard output)."""
    if player == "openmpt":
        return re.search(r"^errors? ", output, re.M | re.I) is not None
    if player == "xmp":
        return re.search(r"^xmp: ", output, re.M) is not None
    return False


def render(player, module, out, args):
    """Renders module into out; returns None or why it failed."""
    if os.path.exists(out):
        os.remove(out)  # a render kept from an earlier run is not this one
    status, out_text, err = run(render_cmd(player, module, out, args), args.timeout)
    if status is None:
        return err
    if status != 0 or refused(player, out_text + err):
        return (last_line(err) or last_line(out_text) or "exit status %d" % status)
    if not os.path.isfile(out):
        return "no output file"
    return None


def last_line(text):
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    return lines[-1] if lines else ""


# --- pass lengths -------------------------------------------------------------

def pass_length(player, module, args):
    """Seconds of one pass through the song as the player reports it, or None."""
    if player == "xmcue":
        status, out, _ = run([args.xmcue, "info", "--json", module], args.timeout)
        if status != 0:
            return None
        for line in out.splitlines():
            try:
                return float(json.loads(line)["pass"]["seconds"])
            except (ValueError, KeyError, TypeError):
                continue
        return None
    if player == "openmpt":
        # "Duration...: 01:52.991" (minutes:seconds, hours first when needed)
        status, out, err = run(["openmpt123", "--info", "--", module], args.timeout)
        m = re.search(r"^Duration\.*:\s*([\d:.]+)", out + err, re.M)
        if status is None or not m:
            return None
        seconds = 0.0
        for part in m.group(1).split(":"):
            seconds = seconds * 60 + float(part)
        return seconds
    # xmp: "Duration     : 1min53s" (whole seconds)
    status, out, err = run(["xmp", "--norc", "--load-only", "-v", module], args.timeout)
    m = re.search(r"^Duration\s*:\s*(?:(\d+)h)?\s*(?:(\d+)min)?\s*(?:(\d+)s)?",
                  out + err, re.M)
    if status is None or not m or not any(m.groups()):
        return None
    h, mi, s = (int(g) if g else 0 for g in m.groups())
    return h * 3600 + mi * 60 + s


# --- reading WAV files --------------------------------------------------------

def read_wav(path):
    """Returns the samples of a 48000 Hz WAV file as (array of floats or ints in
    16-bit range, channels), or raises ValueError."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    fmt = None
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]  # a size past the end is clamped
        if cid == b"fmt ":
            if len(body) < 16:
                raise ValueError("short fmt chunk")
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE and len(body) >= 26:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            if fmt is None:
                raise ValueError("data before fmt")
            tag, channels, rate, bits = fmt
            if rate != RATE:
                raise ValueError("rate %d, not %d" % (rate, RATE))
            if channels not in (1, 2):
                raise ValueError("%d channels" % channels)
            if tag == 1 and bits == 16:
                samples = array.array("h")
            elif tag == 3 and bits == 32:
                samples = array.array("f")
            else:
                raise ValueError("sample format %d/%d bits" % (tag, bits))
            usable = len(body) - len(body) % (samples.itemsize * channels)
            samples.frombytes(body[:usable])
            if sys.byteorder == "big":
                samples.byteswap()
            if tag == 3:
                samples = array.array("d", (x * 32768.0 for x in samples))
            return samples, channels
        pos += 8 + size + (size & 1)
    raise ValueError("no data chunk")


def side_envelope(samples, frames, side):
    """The RMS of one side of a stereo render in each 50 ms window of the first
    `frames` frames (silence past the end of the render)."""
    env = []
    have = len(samples) // 2
    for start in range(0, frames, WINDOW):
        end = min(start + WINDOW, frames, have)
        m = samples[2 * start + side:2 * end:2] if end > start else []
        env.append(math.sqrt(sum(map(operator.mul, m, m)) / WINDOW))
    return env


def envelope(samples, channels, frames, mono=False):
    """The level curve of a render: the RMS of each side in each 50 ms window of
    the first `frames` frames, the left side's windows then the right side's
    (with `mono`, or for a mono render, of the mix); and the mix's sum of
    squares. Each side on its own: in a test module that plays the player under
    test on one side and the tracker's own recording on the other, the mix's
    level would follow how the two happen to interfere."""
    env = []
    total = 0.0
    have = len(samples) // channels
    for start in range(0, frames, WINDOW):
        end = min(start + WINDOW, frames, have)
        if end <= start:
            ss = 0.0
        elif channels == 2:
            m = list(map(operator.add, samples[2 * start:2 * end:2],
                         samples[2 * start + 1:2 * end:2]))
            ss = sum(map(operator.mul, m, m)) / 4.0
        else:
            m = samples[start:end]
            ss = float(sum(map(operator.mul, m, m)))
        total += ss
        env.append(math.sqrt(ss / WINDOW))
    if channels == 2 and not mono:
        env = side_envelope(samples, frames, 0) + side_envelope(samples, frames, 1)
    return env, total


def pearson(a, b):
    """The correlation of a and b, or "flat" / "both silent" / "both flat"
    when one or both do not vary."""
    n = len(a)
    if n == 0:
        return "both silent"
    ma, mb = sum(a) / n, sum(b) / n
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    # a curve that varies by less than a rounding error counts as still
    flat_a = va <= 1e-9 * n * max(ma * ma, 1.0)
    flat_b = vb <= 1e-9 * n * max(mb * mb, 1.0)
    if flat_a and flat_b:
        return "both silent" if ma == 0 and mb == 0 else "both flat"
    if flat_a or flat_b:
        return "flat"
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    return cov / math.sqrt(va * vb)


# --- one module -----------------------------------------------------------------

def measure(module, args, workdir, pool):
    base = os.path.basename(module)
    outdir = args.keep or workdir
    wavs = {p: os.path.join(outdir, "%s.%s.wav" % (base, p)) for p in PLAYERS}
    renders = {p: pool.submit(render, p, module, wavs[p], args) for p in PLAYERS}
    lengths = {p: pool.submit(pass_length, p, module, args) for p in PLAYERS}

    audio, notes = {}, []
    for p in PLAYERS:
        why = renders[p].result()
        if why is None:
            try:
                audio[p] = read_wav(wavs[p])
                if len(audio[p][0]) == 0:
                    del audio[p]
                    why = "rendered no audio"
            except (OSError, ValueError) as e:
                why = str(e)
        if why is not None:
            notes.append("%s: %s" % (p, why))
        if not args.keep and os.path.exists(wavs[p]):
            os.remove(wavs[p])

    longest = max((len(s) // ch for s, ch in audio.values()), default=0)
    frames = min(args.seconds * RATE, longest)
    envs, levels = {}, {}
    for p, (samples, channels) in audio.items():
        envs[p], ss = envelope(samples, channels, frames, args.mono)
        levels[p] = math.sqrt(ss / frames) if frames else 0.0

    def corr(p):
        if p not in envs or "openmpt" not in envs:
            return None
        return pearson(envs[p], envs["openmpt"])

    return {
        "module": base,
        "xmcue_corr": corr("xmcue"),
        "xmp_corr": corr("xmp"),
        "length": {p: lengths[p].result() for p in PLAYERS},
        "level": {p: levels.get(p) for p in PLAYERS},
        "compared": frames / RATE,
        "notes": notes,
    }


# --- printing -------------------------------------------------------------------

def fmt_corr(c):
    if c is None:
        return "n/a"
    return c if isinstance(c, str) else "%.3f" % c


def fmt_len(s):
    return "n/a" if s is None else "%.1f" % s


def fmt_level(rms):
    if rms is None:
        return "n/a"
    if rms == 0:
        return "silent"
    return "%.1f" % (20 * math.log10(rms / 32768.0))


COLUMNS = ("module", "xmcue~mpt", "xmp~mpt", "len xmcue", "len mpt", "len xmp",
           "dB xmcue", "dB mpt", "dB xmp", "compared s")


def row(r):
    return ([r["module"], fmt_corr(r["xmcue_corr"]), fmt_corr(r["xmp_corr"])]
            + [fmt_len(r["length"][p]) for p in PLAYERS]
            + [fmt_level(r["level"][p]) for p in PLAYERS]
            + ["%.2f" % r["compared"]])


def value(c):
    """A correlation as a number for counting: two silent renders agree."""
    if c == "both silent":
        return 1.0
    return c if isinstance(c, float) else None


def summary(results):
    n = len(results)
    xc = [value(r["xmcue_corr"]) for r in results]
    pc = [value(r["xmp_corr"]) for r in results]
    both = [(a, b) for a, b in zip(xc, pc) if a is not None and b is not None]
    return [
        "corr(xmcue, openmpt123) >= %.2f: %d of %d modules (%d measured)"
        % (GOOD, sum(1 for c in xc if c is not None and c >= GOOD), n,
           sum(1 for c in xc if c is not None)),
        "corr(xmp, openmpt123) >= %.2f: %d of %d modules (%d measured)"
        % (GOOD, sum(1 for c in pc if c is not None and c >= GOOD), n,
           sum(1 for c in pc if c is not None)),
        "corr(xmcue, openmpt123) >= corr(xmp, openmpt123) - %.2f: %d of %d modules "
        "(%d with both measured)"
        % (SLACK, sum(1 for a, b in both if a >= b - SLACK), n, len(both)),
    ]


def default_modules():
    corpus = os.path.join(os.path.dirname(REPO), "shared", "corpus")
    found = []
    for pattern in ("mod/*.mod", "songs/*.mod", "songs/*.MOD", "s3m/*.s3m", "songs/*.s3m",
                    "it/*.it", "songs/*.it"):
        found += sorted(glob.glob(os.path.join(corpus, pattern)))
    return list(dict.fromkeys(found))


def main():
    ap = argparse.ArgumentParser(
        description="Correlate the 50 ms level curves of xmcue's, openmpt123's "
                    "and xmp's renders of modules.")
    ap.add_argument("modules", nargs="*",
                    help="module files (default: ../shared/corpus/mod/*.mod, "
                         "../shared/corpus/songs/*.mod, *.MOD, ../shared/corpus/s3m/*.s3m, "
                         "../shared/corpus/songs/*.s3m, ../shared/corpus/it/*.it and "
                         "../shared/corpus/songs/*.it from the repository)")
    ap.add_argument("--xmcue", default=os.path.join(REPO, "build", "default", "program",
                                                    "xmcue", "xmcue"),
                    help="the xmcue program (default: %(default)s)")
    ap.add_argument("--seconds", type=int, default=60,
                    help="seconds rendered and compared (default: %(default)s)")
    ap.add_argument("--csv", action="store_true", help="print CSV instead of a table")
    ap.add_argument("--mono", action="store_true",
                    help="compare the level of the mix (L+R)/2 instead of each side's")
    ap.add_argument("--keep", metavar="DIR",
                    help="keep the renders in DIR as MODULE.PLAYER.wav")
    ap.add_argument("--timeout", type=float, default=120,
                    help="seconds allowed for each render (default: %(default)s)")
    ap.add_argument("--jobs", type=int, default=2,
                    help="player runs at once (default: %(default)s)")
    ap.add_argument("--xmcue-args", default="", help="more options for xmcue render")
    ap.add_argument("--openmpt-args", default="",
                    help="more options for openmpt123, e.g. --openmpt-args=\"--stereo 50\"")
    ap.add_argument("--xmp-args", default="", help="more options for xmp")
    ap.add_argument("-v", "--verbose", action="store_true",
                    help="say on standard error why a render is n/a")
    args = ap.parse_args()
    if args.seconds <= 0:
        ap.error("--seconds must be positive")
    args.xmcue = os.path.abspath(args.xmcue)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    modules = [os.path.abspath(m) for m in args.modules] or default_modules()
    if not modules:
        ap.error("no modules given and none found in the corpus")

    if args.csv:
        out = csv.writer(sys.stdout, lineterminator="\n")
        out.writerow(COLUMNS)
    else:
        width = max(len(COLUMNS[0]), max(len(os.path.basename(m)) for m in modules))
        widths = [width] + [max(len(c), 7) for c in COLUMNS[1:]]
        line = lambda cells: "  ".join(
            c.ljust(w) if i == 0 else c.rjust(w)
            for i, (c, w) in enumerate(zip(cells, widths)))
        print(line(COLUMNS))
    sys.stdout.flush()

    results = []
    with tempfile.TemporaryDirectory(prefix="correlate.") as workdir, \
            concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        for module in modules:
            r = measure(module, args, workdir, pool)
            results.append(r)
            if args.csv:
                out.writerow(row(r))
            else:
                print(line(row(r)))
            sys.stdout.flush()
            if args.verbose:
                for note in r["notes"]:
                    print("%s: %s" % (r["module"], note), file=sys.stderr)

    # the CSV stays one table; its summary goes to standard error
    dest = sys.stderr if args.csv else sys.stdout
    if not args.csv:
        print()
        print("corr = Pearson correlation of 50 ms RMS levels with openmpt123's; "
              "len = pass length in s; dB = overall level in dBFS")
    for s in summary(results):
        print(s, file=dest)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head
    main()
