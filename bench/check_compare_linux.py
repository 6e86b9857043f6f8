#!/usr/bin/env python3
"""What the whole-target check and the stamps cost, on a RAM-backed loop device.

Two comparisons, each in rounds whose order rotates, on the same device:

1. The check against fio. velmora-cli's `check` writes the device once to its end with
   stamped blocks and reads all of it back (after its quick probe); fio does the same with
   rw=write verify=crc32c do_verify=1: it writes everything, each block with a header that
   holds its offset and a checksum, then reads everything back and checks it. Both move the
   device's size twice; each side is timed from its start to its end (the wall clock, so
   the check's probe and fio's set-up count), and the rate is 2 x size / seconds. fio
   writes with O_DSYNC as velmora-cli does, at the same block size, with --iodepth
   requests in flight: the check runs on --streams streams, one request each, so give fio
   --iodepth equal to --streams.

2. Stamped verify against unstamped verify: velmora-cli's timed `verify` (its
   averageBytesPerSecond) against the same test of a velmora-cli that writes no stamps
   (--unstamped: an older build, e.g. of the commit before stamps, given by path), with the
   same block size, streams and seconds. The ratio of each round's pair is what stamping
   and checking every 512-byte unit costs.

Figures are medians over the rounds with the spread (lowest-highest) beside them; the
paired ratio's median and spread say more than the medians' ratio. Noise on this machine
is a few percent from run to run (see docs/performance.md): read a ratio against the spread.

Usage (as root): bench/check_compare_linux.py --cli build/cli/velmora-cli
       [--unstamped OLD/velmora-cli] [--size-mib 1024] [--block 1M] [--iodepth 4]
       [--streams 4] [--seconds 3] [--rounds 5]
Build both velmora-cli trees with -DVELMORA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release (see
README). It makes a file in /dev/shm, attaches a loop device with direct I/O over it, and
removes both when it ends, however it ends. Needs fio (Debian's fio package: apt-get
install fio) and losetup. Not a test: nothing here passes or fails.
"""
import argparse
import json
import statistics
import subprocess
import sys
import time

from fio_random_linux import LoopDevice

SIZES = {"K": 1 << 10, "M": 1 << 20}


def block_bytes(text):
    return int(text[:-1]) * SIZES[text[-1]] if text[-1] in SIZES else int(text) << 10


def timed(args):
    """Wall seconds of one run and its standard output."""
    start = time.monotonic()
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return time.monotonic() - start, out


def run_check(cli, device, block, streams):
    seconds, out = timed([cli, "check", device, "--block", block, "--streams", str(streams), "--json",
                          "--destroy-data"])
    d = json.loads(out)
    if d.get("badKind") is not None:
        raise RuntimeError(f"the check found {d['badKind']} blocks at {d['firstBadOffset']} on a RAM disk")
    return seconds


def run_fio(device, size, block, iodepth):
    seconds, out = timed(["fio", "--name=check", f"--filename={device}", f"--size={size}", "--rw=write",
                          f"--bs={block_bytes(block)}", f"--iodepth={iodepth}", "--direct=1",
                          "--ioengine=io_uring", "--sync=dsync", "--scramble_buffers=0",
                          "--verify=crc32c", "--do_verify=1", "--verify_fatal=1",
                          "--verify_state_save=0", "--output-format=json"])
    job = json.loads(out[out.index("{"):])["jobs"][0]
    if job.get("error"):
        raise RuntimeError(f"fio reported error {job['error']}")
    return seconds


def run_verify(cli, device, block, streams, seconds):
    out = subprocess.run([cli, "verify", device, "--block", block, "--streams", str(streams), "--time",
                          str(seconds), "--json", "--destroy-data"], check=True, capture_output=True,
                         text=True).stdout
    d = json.loads(out)
    if d["errors"]:
        raise RuntimeError(f"{cli} reported {d['errors']} errors")
    return float(d["averageBytesPerSecond"])


def spread(values, scale=1.0, digits=0):
    return (f"{statistics.median(values) * scale:.{digits}f} "
            f"({min(values) * scale:.{digits}f}–{max(values) * scale:.{digits}f})")


def rounds_of(sides, rounds, measure):
    """Each side measured once a round, the order rotating; the values by side."""
    got = {side: [] for side in sides}
    for r in range(rounds):
        for side in sides[r % len(sides):] + sides[:r % len(sides)]:
            got[side].append(measure(side))
    return got


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--unstamped", help="a velmora-cli that writes no stamps, for the verify comparison")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--block", default="1M")
    parser.add_argument("--iodepth", type=int, default=4)
    parser.add_argument("--streams", type=int, default=4)
    parser.add_argument("--seconds", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=5)
    a = parser.parse_args()
    size = a.size_mib << 20

    with LoopDevice(a.size_mib) as device:
        print(f"device {device} over {a.size_mib} MiB in /dev/shm; {a.block} blocks; {a.rounds} rounds; "
              "medians (lowest–highest)", file=sys.stderr)
        # One run of each first, not counted: the device's pages and both programs warm.
        run_check(a.cli, device, a.block, a.streams)
        run_fio(device, size, a.block, a.iodepth)
        got = rounds_of(["check", "fio"], a.rounds,
                        lambda side: run_check(a.cli, device, a.block, a.streams) if side == "check"
                        else run_fio(device, size, a.block, a.iodepth))
        rate = {side: [2 * size / s for s in got[side]] for side in got}
        paired = [c / f for c, f in zip(rate["check"], rate["fio"])]
        print("| whole target, written and read back | seconds | MB/s (2 x size / seconds) |")
        print("|---|---|---|")
        print(f"| velmora-cli check | {spread(got['check'], digits=2)} | {spread(rate['check'], 1e-6)} |")
        print(f"| fio write, verify=crc32c, iodepth {a.iodepth} | {spread(got['fio'], digits=2)} | "
              f"{spread(rate['fio'], 1e-6)} |")
        print(f"| check / fio, paired by round | | {spread(paired, digits=3)} |", flush=True)

        if not a.unstamped:
            return
        run_verify(a.unstamped, device, a.block, a.streams, 1)
        verify = rounds_of(["stamped", "unstamped"], a.rounds,
                           lambda side: run_verify(a.cli if side == "stamped" else a.unstamped, device,
                                                   a.block, a.streams, a.seconds))
        paired = [s / u for s, u in zip(verify["stamped"], verify["unstamped"])]
        print()
        print(f"| verify, {a.block}, {a.streams} streams, {a.seconds} s | MB/s |")
        print("|---|---|")
        print(f"| stamped ({a.cli}) | {spread(verify['stamped'], 1e-6)} |")
        print(f"| unstamped ({a.unstamped}) | {spread(verify['unstamped'], 1e-6)} |")
        print(f"| stamped / unstamped, paired by round | {spread(paired, digits=3)} |", flush=True)


if __name__ == "__main__":
    main()
