#!/usr/bin/env python3
"""velmora-cli against fio on the same file, with direct I/O, cell by cell.

Each cell (test kind, block size, streams) is measured in rounds. A round runs velmora-cli
once, fio twice and fio "drained" once, in an order that rotates from round to round, each
for the same number of seconds on the same file: fio with the same block size, iodepth =
streams, direct=1, ioengine=io_uring, and O_DSYNC for writes as velmora-cli writes. The
best of the rounds counts for each side. fio's second run against its first is the noise
of the disk and the machine at that moment; velmora-cli / fio means something only
against it.

"Drained" fio submits its n requests together and waits for all n before it submits again
(iodepth_batch_submit = iodepth_batch_complete_min = n), as a pass of velmora-cli does,
instead of refilling each slot as it completes: drained / fio is what letting the queue
drain at every pass costs on this disk, whoever does it.

fio writes with scramble_buffers=0: by default it rewrites part of every buffer before each
write, a cost velmora-cli (which writes the same pattern every time) does not have. The
"verify" kind is velmora-cli's verify against fio writing with verify=pattern and
verify_backlog = streams: every n blocks written are read back and compared, as a pass
of velmora-cli does.

Beside each rate: the requests the device had in flight on average, from its own counters
(/sys/dev/block/MAJ:MIN/stat, time in queue over the run's time), in requests of the
block size asked for, so that a device that splits requests (a loop device cuts some 1 MB
requests in two) does not count them twice.

Usage: bench/fio_compare_linux.py --cli build/cli/velmora-cli [--file /var/tmp/velmora-fio.bin]
       [--size-gib 4] [--seconds 3] [--rounds 3] [--kinds read,write] [--blocks 64K,1M,16M]
       [--streams 1,4,16]   (kinds: read, write, verify)
The file is made (written in full with zeros, direct) when it is missing or too small; it
is a plain file that only this benchmark uses. --file may also name a block device that holds
nothing of value (a loop device over a file in /dev/shm shows the software's own cost
without a disk's noise): it is used whole, and the write cells overwrite it.
Needs fio (Debian's fio package).
"""
import argparse
import json
import os
import stat
import statistics
import subprocess
import sys
import time

BLOCK_BYTES = {"64K": 64 << 10, "1M": 1 << 20, "16M": 16 << 20}


def is_block_device(path):
    return os.path.exists(path) and stat.S_ISBLK(os.stat(path).st_mode)


def block_device_size(path):
    return int(subprocess.run(["blockdev", "--getsize64", path], check=True, capture_output=True,
                              text=True).stdout)


def make_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    print(f"writing {size >> 30} GiB to {path} ...", file=sys.stderr)
    subprocess.run(["dd", "if=/dev/zero", f"of={path}", "bs=16M", f"count={size // (16 << 20)}",
                    "oflag=direct", "status=none"], check=True)


def stat_file(path):
    """The device counters of a block device, or of the device that holds a file."""
    st = os.stat(path)
    dev = st.st_rdev if stat.S_ISBLK(st.st_mode) else st.st_dev
    return f"/sys/dev/block/{os.major(dev)}:{os.minor(dev)}/stat"


class InFlight:
    """Requests of `block` bytes the device had in flight on average while it was open."""

    def __init__(self, path, block):
        self.path, self.block = stat_file(path), BLOCK_BYTES[block]

    def __enter__(self):
        self.before, self.start = self.read(), time.monotonic()
        return self

    def __exit__(self, *exc):
        after, elapsed_ms = self.read(), (time.monotonic() - self.start) * 1000
        d = [a - b for a, b in zip(after, self.before)]
        ios, sectors, in_queue_ms = d[0] + d[4], d[2] + d[6], d[10]
        self.value = in_queue_ms / elapsed_ms * (sectors * 512 / ios) / self.block if ios else 0.0

    def read(self):
        with open(self.path) as f:
            return [int(x) for x in f.read().split()]


def cli_json(cli, kind, path, block, streams, seconds):
    """velmora-cli's JSON summary of one run; the target (file or device) is written with --destroy-data."""
    args = [cli, kind, path, "--block", block, "--streams", str(streams), "--time", str(seconds),
            "--json"]
    if kind != "read":
        args.append("--destroy-data")
    return json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def run_cli(cli, kind, path, block, streams, seconds):
    result = cli_json(cli, kind, path, block, streams, seconds)
    if result.get("errors", 0):
        raise RuntimeError(f"velmora-cli reported {result['errors']} errors")
    return float(result["averageBytesPerSecond"])


def fio_job(kind, path, size, block, streams, seconds, drained=False):
    """fio's figures for the read or write side of one run with the same settings."""
    args = ["fio", "--name=cell", f"--filename={path}", f"--size={size}",
            f"--rw={'read' if kind == 'read' else 'write'}",
            f"--bs={BLOCK_BYTES[block]}", f"--iodepth={streams}", "--direct=1",
            "--ioengine=io_uring", f"--runtime={seconds}", "--time_based", "--output-format=json"]
    if kind != "read":
        args += ["--sync=dsync", "--scramble_buffers=0"]
    if kind == "verify":
        args += ["--verify=pattern", "--verify_pattern=0x5a", f"--verify_backlog={streams}",
                 "--verify_state_save=0"]
    if drained:
        args += [f"--iodepth_batch_submit={streams}", f"--iodepth_batch_complete_min={streams}"]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return json.loads(out[out.index("{"):])["jobs"][0]["read" if kind == "read" else "write"]


def run_fio(kind, path, size, block, streams, seconds, drained=False):
    return float(fio_job(kind, path, size, block, streams, seconds, drained)["bw_bytes"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--file", default="/var/tmp/velmora-fio.bin")
    parser.add_argument("--size-gib", type=int, default=4)
    parser.add_argument("--seconds", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--kinds", default="read,write")
    parser.add_argument("--blocks", default="64K,1M,16M")
    parser.add_argument("--streams", default="1,4,16")
    parser.add_argument("--baseline", help="another velmora-cli (an older build, say), measured in "
                        "the same rounds: adds its best and its paired median against fio")
    a = parser.parse_args()

    if is_block_device(a.file):
        size = block_device_size(a.file)
    else:
        size = a.size_gib << 30
        make_file(a.file, size)
    extra = " baseline / fio, paired median |" if a.baseline else ""
    print("| test | block | streams | velmora-cli MB/s | fio MB/s | velmora-cli / fio | ratio range "
          "| fio / fio again | fio drained / fio | paired medians: velmora-cli / fio, drained / fio "
          "| in flight: velmora-cli, fio |" + extra)
    print("|---|---|---|---|---|---|---|---|---|---|---|" + ("---|" if extra else ""))
    for kind in a.kinds.split(","):
        for block in a.blocks.split(","):
            for streams in (int(s) for s in a.streams.split(",")):
                sides = ["cli", "fio", "fio_again", "drained"] + (["baseline"] if a.baseline else [])
                got_all = {side: [] for side in sides}
                in_flight = {side: [] for side in sides}
                for r in range(a.rounds):
                    order = sides[r % len(sides):] + sides[:r % len(sides)]
                    for side in order:
                        with InFlight(a.file, block) as queue:
                            if side in ("cli", "baseline"):
                                cli = a.cli if side == "cli" else a.baseline
                                got = run_cli(cli, kind, a.file, block, streams, a.seconds)
                            else:
                                got = run_fio(kind, a.file, size, block, streams, a.seconds,
                                              drained=side == "drained")
                        got_all[side].append(got)
                        in_flight[side].append(queue.value)
                cli, fio = got_all["cli"], got_all["fio"]
                fio_again, drained = got_all["fio_again"], got_all["drained"]
                ratios = [c / max(f, g) for c, f, g in zip(cli, fio, fio_again)]
                # Each round's own ratios: a slow or fast moment of the disk moves both sides.
                paired = {side: statistics.median(x / f for x, f in zip(got_all[side], fio))
                          for side in sides}
                best_cli, best_fio = max(cli), max(fio + fio_again)
                line = (f"| {kind} | {block} | {streams} | {best_cli / 1e6:.0f} | {best_fio / 1e6:.0f} | "
                        f"{best_cli / best_fio:.3f} | {min(ratios):.3f}–{max(ratios):.3f} | "
                        f"{max(fio_again) / max(fio):.3f} | {max(drained) / best_fio:.3f} | "
                        f"{paired['cli']:.3f}, {paired['drained']:.3f} | "
                        f"{statistics.median(in_flight['cli']):.1f}, "
                        f"{statistics.median(in_flight['fio'] + in_flight['fio_again']):.1f} |")
                if a.baseline:
                    line += (f" {max(got_all['baseline']) / best_fio:.3f}, {paired['baseline']:.3f} "
                             f"(in flight {statistics.median(in_flight['baseline']):.1f}) |")
                print(line, flush=True)


if __name__ == "__main__":
    main()
