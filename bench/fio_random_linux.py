#!/usr/bin/env python3
"""velmora-cli's random access against fio's on a RAM-backed loop device: IOPS and latency.

Each cell (randread or randwrite, one block size, a number of streams) is measured in
rounds. A round runs velmora-cli once and fio twice, in an order that rotates from round to
round, each for the same number of seconds on the same device: fio with the same block
size, iodepth = streams, direct=1, ioengine=io_uring, a uniform random map without
repetition bookkeeping (norandommap), and for writes O_DSYNC (as velmora-cli writes) and
scramble_buffers=0 (velmora-cli writes one pattern; fio would otherwise rewrite part of
every buffer before each write). Figures are medians over the rounds, fio's over both of
its runs in every round; its second run against its first is the noise.

Latency: velmora-cli times each request from just before it is issued to when its
completion is taken; fio's completion latency (clat) runs from submission to completion,
its total latency (lat) from the moment the request is prepared. Both are shown.

velmora-cli registers its buffers and the target's descriptors with the ring; fio does not
by default. --fio-registered gives fio the same (fixedbufs, registerfiles).

The cost of timing: at one cell velmora-cli runs with and without --no-latency in the same
rounds, alternating; the IOPS ratio is what timing every request costs.

Usage (as root): bench/fio_random_linux.py --cli build/cli/velmora-cli [--size-mib 2048]
       [--seconds 3] [--rounds 5] [--kinds randread,randwrite] [--block 4K] [--streams 1,4,16]
       [--cost-cell randread:16] [--fio-registered]
It makes a file in /dev/shm, attaches a loop device with direct I/O over it, and removes
both when it ends, however it ends. Needs fio (Debian's fio package) and losetup.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

BLOCK_BYTES = {"4K": 4 << 10, "64K": 64 << 10, "1M": 1 << 20}


class LoopDevice:
    """A loop device over a new file in /dev/shm; both gone on exit."""

    def __init__(self, size_mib):
        self.backing = f"/dev/shm/velmora-random-bench-{os.getpid()}.img"
        self.device = None
        with open(self.backing, "wb") as f:
            f.truncate(size_mib << 20)

    def __enter__(self):
        try:
            self.device = subprocess.run(["losetup", "--find", "--show", "--direct-io=on", self.backing],
                                         check=True, capture_output=True, text=True).stdout.strip()
            # Fill it once so that reads find pages, not holes.
            subprocess.run(["dd", "if=/dev/zero", f"of={self.device}", "bs=16M", "oflag=direct",
                            "status=none"], check=False, stderr=subprocess.DEVNULL)
        except BaseException:
            self.__exit__()
            raise
        return self.device

    def __exit__(self, *exc):
        if self.device:
            subprocess.run(["losetup", "-d", self.device], check=False)
        if os.path.exists(self.backing):
            os.remove(self.backing)


def run_cli(cli, kind, device, block, streams, seconds, timed=True):
    args = [cli, "read" if kind == "randread" else "write", device, "--random", "--block", block,
            "--streams", str(streams), "--time", str(seconds), "--json"]
    if kind == "randwrite":
        args.append("--destroy-data")
    if not timed:
        args.append("--no-latency")
    d = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
    if d["errors"]:
        raise RuntimeError(f"velmora-cli reported {d['errors']} errors")
    lat = d["latency"]
    return {"iops": float(d["iops"]), "p50": lat["p50Ns"] / 1e3, "p99": lat["p99Ns"] / 1e3}


def run_fio(kind, device, block, streams, seconds, registered):
    args = ["fio", "--name=cell", f"--filename={device}", f"--rw={kind}", f"--bs={BLOCK_BYTES[block]}",
            f"--iodepth={streams}", "--direct=1", "--ioengine=io_uring", f"--runtime={seconds}",
            "--time_based", "--norandommap", "--randrepeat=0", "--lat_percentiles=1",
            "--output-format=json"]
    if kind == "randwrite":
        args += ["--sync=dsync", "--scramble_buffers=0"]
    if registered:
        args += ["--fixedbufs=1", "--registerfiles=1"]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    job = json.loads(out[out.index("{"):])["jobs"][0]["read" if kind == "randread" else "write"]
    clat, lat = job["clat_ns"].get("percentile", {}), job["lat_ns"].get("percentile", {})
    return {"iops": float(job["iops"]),
            "p50": clat.get("50.000000", 0) / 1e3, "p99": clat.get("99.000000", 0) / 1e3,
            "lat50": lat.get("50.000000", 0) / 1e3, "lat99": lat.get("99.000000", 0) / 1e3}


def med(runs, key):
    return statistics.median(r[key] for r in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--size-mib", type=int, default=2048)
    parser.add_argument("--seconds", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kinds", default="randread,randwrite")
    parser.add_argument("--block", default="4K")
    parser.add_argument("--streams", default="1,4,16")
    parser.add_argument("--cost-cell", default="randread:16")
    parser.add_argument("--fio-registered", action="store_true",
                        help="fio with its buffers and file registered with the ring, as velmora-cli's are")
    a = parser.parse_args()

    with LoopDevice(a.size_mib) as device:
        print(f"device {device} over {a.size_mib} MiB in /dev/shm; {a.block} blocks, {a.seconds} s per run, "
              f"{a.rounds} rounds, medians", file=sys.stderr)
        print("| test | streams | velmora-cli IOPS | fio IOPS | velmora-cli / fio | fio / fio again "
              "| p50 µs: velmora-cli, fio clat, fio lat | p99 µs: velmora-cli, fio clat, fio lat |")
        print("|---|---|---|---|---|---|---|---|")
        for kind in a.kinds.split(","):
            for streams in (int(s) for s in a.streams.split(",")):
                sides = ["cli", "fio", "fio_again"]
                got = {side: [] for side in sides}
                for r in range(a.rounds):
                    for side in sides[r % 3:] + sides[:r % 3]:
                        if side == "cli":
                            got[side].append(run_cli(a.cli, kind, device, a.block, streams, a.seconds))
                        else:
                            got[side].append(run_fio(kind, device, a.block, streams, a.seconds, a.fio_registered))
                cli, fio, again = got["cli"], got["fio"], got["fio_again"]
                # Both fio runs are the same job: velmora-cli is set against all of them, and
                # the one against the other is the noise.
                both = fio + again
                print(f"| {kind} | {streams} | {med(cli, 'iops'):.0f} | {med(both, 'iops'):.0f} | "
                      f"{med(cli, 'iops') / med(both, 'iops'):.3f} | {med(again, 'iops') / med(fio, 'iops'):.3f} | "
                      f"{med(cli, 'p50'):.1f}, {med(both, 'p50'):.1f}, {med(both, 'lat50'):.1f} | "
                      f"{med(cli, 'p99'):.1f}, {med(both, 'p99'):.1f}, {med(both, 'lat99'):.1f} |", flush=True)

        kind, streams = a.cost_cell.split(":")
        timed, untimed = [], []
        for r in range(a.rounds):
            for t in ([True, False] if r % 2 == 0 else [False, True]):
                (timed if t else untimed).append(run_cli(a.cli, kind, device, a.block, int(streams), a.seconds, t))
        print(f"\ntiming every request, {kind} {a.block} x {streams}: IOPS timed {med(timed, 'iops'):.0f}, "
              f"untimed {med(untimed, 'iops'):.0f}, timed / untimed {med(timed, 'iops') / med(untimed, 'iops'):.3f}; "
              f"paired rounds: " + ", ".join(f"{t['iops'] / u['iops']:.3f}" for t, u in zip(timed, untimed)))


if __name__ == "__main__":
    main()
