#!/usr/bin/env python3
"""velmora-cli at a queue depth against fio on a RAM-backed loop device: random 4 KiB reads.

Cells: streams x depth, by default 1x32 and 4x8; both keep 32 requests in flight. Each
cell is measured in rounds; a round runs each side once, in an order that rotates from
round to round, for the same number of seconds on the same device:

- velmora-cli read --random --block 4K --streams S --depth D (one thread, one ring);
- fio with numjobs = S and iodepth = D (a job per stream, each with its own ring:
  the same shape, on up to S threads);
- fio with one job and iodepth = S x D (the same requests in flight from one thread, as
  velmora-cli has them); for S = 1 it is the same job as the one above and is run
  again, as the noise.

fio runs with direct=1, ioengine=io_uring, norandommap, randrepeat=0, and its buffers and
file registered (fixedbufs, registerfiles) as velmora-cli's are.

Besides IOPS and the latency percentiles (velmora-cli: issue to completion taken; fio:
clat, submission to completion), each run reads the device's own statistics
(/sys/block/<dev>/stat): the time its requests spent in the queue, weighted by how many
were there, over the run's wall time is the mean number of requests the device held.

A read/write mix is measured too, by default at 1x8 (--mix-cells; empty for none): a random
4 KiB write test of which 70 % of requests read (velmora-cli write --mix 70 --random, and
fio randrw with rwmixread=70, run twice per round as its own A/A), each side's reads and
writes apart. It writes the device,
which is the benchmark's own.

Usage (as root): bench/depth_compare_linux.py --cli build/native/velmora-cli [--size-mib 2048]
       [--seconds 3] [--rounds 5] [--cells 1x32,4x8 (empty for none)] [--mix-cells 1x8]
It makes a file in /dev/shm, attaches a loop device with direct I/O over it, and removes
both when it ends, however it ends. Needs fio (Debian's fio package) and losetup.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

BLOCK = 4096


class LoopDevice:
    """A loop device over a new file in /dev/shm; both gone on exit."""

    def __init__(self, size_mib):
        self.backing = f"/dev/shm/velmora-depth-bench-{os.getpid()}.img"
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


def queue_ms(device):
    """The device's time_in_queue: milliseconds its requests spent there, summed over them."""
    with open(f"/sys/block/{os.path.basename(device)}/stat") as f:
        return int(f.read().split()[10])


def measured(device, args):
    """Runs args; its stdout and the mean count of requests the device held meanwhile."""
    before_ms, before = queue_ms(device), time.monotonic()
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    wall_ms = (time.monotonic() - before) * 1000
    return out, (queue_ms(device) - before_ms) / wall_ms


def run_cli(cli, device, streams, depth, seconds):
    args = [cli, "read", device, "--random", "--block", "4K", "--streams", str(streams), "--depth", str(depth),
            "--time", str(seconds), "--json"]
    out, inflight = measured(device, args)
    d = json.loads(out)
    if d["errors"]:
        raise RuntimeError(f"velmora-cli reported {d['errors']} errors")
    if d["depth"] != depth:
        raise RuntimeError(f"velmora-cli ran at depth {d['depth']}, not {depth}")
    lat = d["latency"]
    return {"iops": float(d["iops"]), "p50": lat["p50Ns"] / 1e3, "p99": lat["p99Ns"] / 1e3, "inflight": inflight}


def run_cli_mix(cli, device, streams, depth, seconds):
    args = [cli, "write", device, "--mix", "70", "--random", "--block", "4K", "--streams", str(streams), "--depth",
            str(depth), "--time", str(seconds), "--json", "--destroy-data"]
    out, inflight = measured(device, args)
    d = json.loads(out)
    if d["errors"]:
        raise RuntimeError(f"velmora-cli reported {d['errors']} errors")
    got = {"iops": float(d["iops"]), "inflight": inflight}
    for kind in ("read", "write"):
        got[kind + " iops"] = float(d[kind]["iops"])
        got[kind + " p50"] = d[kind]["latency"]["p50Ns"] / 1e3
        got[kind + " p99"] = d[kind]["latency"]["p99Ns"] / 1e3
    return got


def run_fio_mix(device, jobs, iodepth, seconds):
    args = ["fio", "--name=cell", f"--filename={device}", "--rw=randrw", "--rwmixread=70", f"--bs={BLOCK}",
            f"--numjobs={jobs}", f"--iodepth={iodepth}", "--group_reporting", "--thread",
            "--direct=1", "--ioengine=io_uring", "--fixedbufs=1", "--registerfiles=1",
            f"--runtime={seconds}", "--time_based", "--norandommap", "--randrepeat=0",
            "--lat_percentiles=1", "--output-format=json"]
    out, inflight = measured(device, args)
    job = json.loads(out[out.index("{"):])["jobs"][0]
    got = {"inflight": inflight, "iops": float(job["read"]["iops"] + job["write"]["iops"])}
    for kind in ("read", "write"):
        clat = job[kind]["clat_ns"].get("percentile", {})
        got[kind + " iops"] = float(job[kind]["iops"])
        got[kind + " p50"] = clat.get("50.000000", 0) / 1e3
        got[kind + " p99"] = clat.get("99.000000", 0) / 1e3
    return got


def run_fio(device, jobs, iodepth, seconds):
    args = ["fio", "--name=cell", f"--filename={device}", "--rw=randread", f"--bs={BLOCK}",
            f"--numjobs={jobs}", f"--iodepth={iodepth}", "--group_reporting", "--thread",
            "--direct=1", "--ioengine=io_uring", "--fixedbufs=1", "--registerfiles=1",
            f"--runtime={seconds}", "--time_based", "--norandommap", "--randrepeat=0",
            "--lat_percentiles=1", "--output-format=json"]
    out, inflight = measured(device, args)
    job = json.loads(out[out.index("{"):])["jobs"][0]["read"]
    clat = job["clat_ns"].get("percentile", {})
    return {"iops": float(job["iops"]), "p50": clat.get("50.000000", 0) / 1e3,
            "p99": clat.get("99.000000", 0) / 1e3, "inflight": inflight}


def med(runs, key):
    return statistics.median(r[key] for r in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--size-mib", type=int, default=2048)
    parser.add_argument("--seconds", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cells", default="1x32,4x8")
    parser.add_argument("--mix-cells", default="1x8")
    a = parser.parse_args()

    with LoopDevice(a.size_mib) as device:
        print(f"device {device} over {a.size_mib} MiB in /dev/shm; 4K random reads, {a.seconds} s per run, "
              f"{a.rounds} rounds, medians; load before: {os.getloadavg()[0]:.2f}", file=sys.stderr)
        print("| streams x depth | side | IOPS | / velmora-cli | p50 µs | p99 µs | mean in flight at the device |")
        print("|---|---|---|---|---|---|---|")
        for cell in [c for c in a.cells.split(",") if c]:
            streams, depth = (int(x) for x in cell.split("x"))
            sides = {
                "velmora-cli": lambda: run_cli(a.cli, device, streams, depth, a.seconds),
                f"fio {streams} job(s) x iodepth {depth}": lambda: run_fio(device, streams, depth, a.seconds),
                f"fio 1 job x iodepth {streams * depth}": lambda: run_fio(device, 1, streams * depth, a.seconds),
            }
            names = list(sides)
            got = {name: [] for name in names}
            for r in range(a.rounds):
                for name in names[r % len(names):] + names[:r % len(names)]:
                    got[name].append(sides[name]())
            base = med(got["velmora-cli"], "iops")
            for name in names:
                runs = got[name]
                print(f"| {cell} | {name} | {med(runs, 'iops'):.0f} | {med(runs, 'iops') / base:.3f} | "
                      f"{med(runs, 'p50'):.1f} | {med(runs, 'p99'):.1f} | {med(runs, 'inflight'):.1f} |", flush=True)
            spread = [r["iops"] for r in got["velmora-cli"]]
            print(f"velmora-cli {cell} IOPS over the rounds: " + ", ".join(f"{x:.0f}" for x in spread), file=sys.stderr)
        mix_cells = [c for c in a.mix_cells.split(",") if c]
        if mix_cells:
            print()
            print("70/30 read/write mix, 4K random:")
            print("| streams x depth | side | IOPS | / velmora-cli | read IOPS | read p50 µs | read p99 µs | "
                  "write IOPS | write p50 µs | write p99 µs | mean in flight at the device |")
            print("|---|---|---|---|---|---|---|---|---|---|---|")
        for cell in mix_cells:
            streams, depth = (int(x) for x in cell.split("x"))
            sides = {
                "velmora-cli": lambda: run_cli_mix(a.cli, device, streams, depth, a.seconds),
                f"fio {streams} job(s) x iodepth {depth}": lambda: run_fio_mix(device, streams, depth, a.seconds),
                # The same job again: how far two runs of fio differ is the noise the ratio sits in.
                f"fio {streams} job(s) x iodepth {depth} (again)": lambda: run_fio_mix(device, streams, depth, a.seconds),
            }
            names = list(sides)
            got = {name: [] for name in names}
            for r in range(a.rounds):
                for name in names[r % len(names):] + names[:r % len(names)]:
                    got[name].append(sides[name]())
            base = med(got["velmora-cli"], "iops")
            for name in names:
                runs = got[name]
                kinds = " | ".join(f"{med(runs, k + ' iops'):.0f} | {med(runs, k + ' p50'):.1f} | {med(runs, k + ' p99'):.1f}"
                                   for k in ("read", "write"))
                print(f"| {cell} | {name} | {med(runs, 'iops'):.0f} | {med(runs, 'iops') / base:.3f} | {kinds} | "
                      f"{med(runs, 'inflight'):.1f} |", flush=True)
        print(f"load after: {os.getloadavg()[0]:.2f}", file=sys.stderr)


if __name__ == "__main__":
    main()
