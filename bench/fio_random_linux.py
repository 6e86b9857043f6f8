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

--per-round prints every round of every cell: velmora-cli's IOPS and p50 against fio's
(the mean of its two runs in that round; p50 against fio's lat), and fio's second run
against its first. --cli-before sets another build of velmora-cli beside in the same
rounds, so that a change is measured before and after under the same conditions.
Processor time (user + system, from the child's resource usage) is given per request.

--sequential-cpu STREAMS also runs sequential 1 MiB reads and writes at those streams in
rotating rounds (velmora-cli, the build before if given, fio), and reports MB/s and the
processor time per GiB moved: where waiting differently must not cost processor time.

Usage (as root): bench/fio_random_linux.py --cli build/cli/velmora-cli [--size-mib 2048]
       [--seconds 3] [--rounds 5] [--kinds randread,randwrite] [--block 4K] [--streams 1,4,16]
       [--cost-cell randread:16|none] [--fio-registered] [--per-round] [--cli-before OLD-BUILD]
       [--sequential-cpu 1,4]
It makes a file in /dev/shm, attaches a loop device with direct I/O over it, and removes
both when it ends, however it ends. Needs fio (Debian's fio package) and losetup.
"""
import argparse
import json
import os
import resource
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


def run_timed(args):
    """Runs a program to its end; its output and the processor time it used (user + system)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return out, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def run_cli(cli, kind, device, block, streams, seconds, timed=True, sequential=False):
    write = kind in ("randwrite", "write")
    args = [cli, "write" if write else "read", device, "--block", block,
            "--streams", str(streams), "--time", str(seconds), "--json"]
    if not sequential:
        args.append("--random")
    if write:
        args.append("--destroy-data")
    if not timed:
        args.append("--no-latency")
    out, cpu = run_timed(args)
    d = json.loads(out)
    if d["errors"]:
        raise RuntimeError(f"velmora-cli reported {d['errors']} errors")
    lat = d["latency"]
    return {"iops": float(d["iops"]), "p50": lat["p50Ns"] / 1e3, "p99": lat["p99Ns"] / 1e3,
            "mbps": d["averageBytesPerSecond"] / 1e6, "bytes": float(d["bytesMoved"]), "cpu": cpu,
            "requests": float(lat["count"] or d["iops"] * seconds)}


def run_fio(kind, device, block, streams, seconds, registered):
    write = kind in ("randwrite", "write")
    args = ["fio", "--name=cell", f"--filename={device}", f"--rw={kind}", f"--bs={BLOCK_BYTES[block]}",
            f"--iodepth={streams}", "--direct=1", "--ioengine=io_uring", f"--runtime={seconds}",
            "--time_based", "--norandommap", "--randrepeat=0", "--lat_percentiles=1",
            "--output-format=json"]
    if write:
        args += ["--sync=dsync", "--scramble_buffers=0"]
    if registered:
        args += ["--fixedbufs=1", "--registerfiles=1"]
    out, cpu = run_timed(args)
    job = json.loads(out[out.index("{"):])["jobs"][0]["write" if write else "read"]
    clat, lat = job["clat_ns"].get("percentile", {}), job["lat_ns"].get("percentile", {})
    return {"iops": float(job["iops"]),
            "p50": clat.get("50.000000", 0) / 1e3, "p99": clat.get("99.000000", 0) / 1e3,
            "lat50": lat.get("50.000000", 0) / 1e3, "lat99": lat.get("99.000000", 0) / 1e3,
            "mbps": job["bw_bytes"] / 1e6, "bytes": float(job["io_bytes"]), "cpu": cpu,
            "requests": float(job["total_ios"])}


def med(runs, key):
    return statistics.median(r[key] for r in runs)


def cpu_per_request_us(runs):
    return statistics.median(r["cpu"] / r["requests"] * 1e6 for r in runs if r["requests"])


def rotated(sides, r):
    k = r % len(sides)
    return sides[k:] + sides[:k]


def print_round(kind, streams, r, got):
    """One round: each velmora-cli build against the mean of fio's two runs in it."""
    fio, again = got["fio"][r], got["fio_again"][r]
    fio_iops = (fio["iops"] + again["iops"]) / 2
    fio_lat50 = (fio["lat50"] + again["lat50"]) / 2
    parts = []
    for side in ("cli", "before"):
        if got.get(side):
            c = got[side][r]
            parts.append(f"{side} IOPS {c['iops'] / fio_iops:.3f} p50 {c['p50'] / fio_lat50:.3f} "
                         f"({c['iops']:.0f}, {c['p50']:.1f} µs, {c['cpu'] / c['requests'] * 1e6:.2f} µs cpu)")
    print(f"  {kind} x{streams} round {r + 1}: " + "; ".join(parts) +
          f"; fio {fio_iops:.0f} lat p50 {fio_lat50:.1f} µs, fio again / fio {again['iops'] / fio['iops']:.3f}",
          flush=True)


def sequential_cpu(a, device, streams_list):
    print("\n| test | streams | side | MB/s | processor s per GiB | MB/s per round |")
    print("|---|---|---|---|---|---|")
    for kind in ("read", "write"):
        for streams in streams_list:
            sides = ["cli", "fio"] + (["before"] if a.cli_before else [])
            got = {side: [] for side in sides}
            for r in range(a.rounds):
                for side in rotated(sides, r):
                    if side == "fio":
                        got[side].append(run_fio(kind, device, "1M", streams, a.seconds, a.fio_registered))
                    else:
                        cli = a.cli if side == "cli" else a.cli_before
                        got[side].append(run_cli(cli, kind, device, "1M", streams, a.seconds, sequential=True))
            for side in sides:
                runs = got[side]
                per_gib = statistics.median(x["cpu"] / x["bytes"] * (1 << 30) for x in runs)
                print(f"| {kind} 1M | {streams} | {side} | {med(runs, 'mbps'):.0f} | {per_gib:.3f} | "
                      + ", ".join(f"{x['mbps']:.0f}" for x in runs) + " |", flush=True)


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
    parser.add_argument("--per-round", action="store_true", help="print every round's ratios")
    parser.add_argument("--cli-before", help="another build of velmora-cli, run in the same rounds")
    parser.add_argument("--sequential-cpu", default="", help="streams for sequential 1 MiB runs, e.g. 1,4")
    a = parser.parse_args()

    with LoopDevice(a.size_mib) as device:
        print(f"device {device} over {a.size_mib} MiB in /dev/shm; {a.block} blocks, {a.seconds} s per run, "
              f"{a.rounds} rounds, medians", file=sys.stderr)
        before = " | before IOPS | before / fio | before p50 µs" if a.cli_before else ""
        print("| test | streams | velmora-cli IOPS | fio IOPS | velmora-cli / fio | fio / fio again "
              "| p50 µs: velmora-cli, fio clat, fio lat | p99 µs: velmora-cli, fio clat, fio lat "
              "| IOPS / fio per round: median (min–max) | p50 / fio lat per round: median (min–max) "
              "| processor µs per request: velmora-cli, fio" + before + " |")
        print("|---|---|---|---|---|---|---|---|---|---|---|" + ("---|---|---|" if a.cli_before else ""))
        for kind in filter(None, a.kinds.split(",")):
            for streams in (int(s) for s in a.streams.split(",")):
                sides = ["cli", "fio", "fio_again"] + (["before"] if a.cli_before else [])
                got = {side: [] for side in sides}
                for r in range(a.rounds):
                    for side in rotated(sides, r):
                        if side in ("cli", "before"):
                            cli = a.cli if side == "cli" else a.cli_before
                            got[side].append(run_cli(cli, kind, device, a.block, streams, a.seconds))
                        else:
                            got[side].append(run_fio(kind, device, a.block, streams, a.seconds, a.fio_registered))
                    if a.per_round:
                        print_round(kind, streams, r, got)
                cli, fio, again = got["cli"], got["fio"], got["fio_again"]
                # Both fio runs are the same job: velmora-cli is set against all of them, and
                # the one against the other is the noise.
                both = fio + again
                fio_iops = [(f["iops"] + g["iops"]) / 2 for f, g in zip(fio, again)]
                fio_lat50 = [(f["lat50"] + g["lat50"]) / 2 for f, g in zip(fio, again)]

                def spread(runs, key, fio_side):
                    ratios = [x[key] / y for x, y in zip(runs, fio_side)]
                    return f"{statistics.median(ratios):.3f} ({min(ratios):.3f}–{max(ratios):.3f})"

                line = (f"| {kind} | {streams} | {med(cli, 'iops'):.0f} | {med(both, 'iops'):.0f} | "
                        f"{med(cli, 'iops') / med(both, 'iops'):.3f} | {med(again, 'iops') / med(fio, 'iops'):.3f} | "
                        f"{med(cli, 'p50'):.1f}, {med(both, 'p50'):.1f}, {med(both, 'lat50'):.1f} | "
                        f"{med(cli, 'p99'):.1f}, {med(both, 'p99'):.1f}, {med(both, 'lat99'):.1f} | "
                        f"{spread(cli, 'iops', fio_iops)} | {spread(cli, 'p50', fio_lat50)} | "
                        f"{cpu_per_request_us(cli):.2f}, {cpu_per_request_us(both):.2f}")
                if a.cli_before:
                    old = got["before"]
                    line += (f" | {med(old, 'iops'):.0f} | {spread(old, 'iops', fio_iops)} | "
                             f"{med(old, 'p50'):.1f} ({cpu_per_request_us(old):.2f} µs cpu)")
                print(line + " |", flush=True)

        if a.sequential_cpu:
            sequential_cpu(a, device, [int(s) for s in a.sequential_cpu.split(",")])

        if a.cost_cell == "none":
            return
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
