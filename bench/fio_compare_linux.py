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

Usage: bench/fio_compare_linux.py --cli build/cli/velmora-cli [--file /var/tmp/velmora-fio.bin]
       [--size-gib 4] [--seconds 3] [--rounds 3] [--kinds read,write] [--blocks 64K,1M,16M]
       [--streams 1,4,16]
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
    args = ["fio", "--name=cell", f"--filename={path}", f"--size={size}", f"--rw={kind}",
            f"--bs={BLOCK_BYTES[block]}", f"--iodepth={streams}", "--direct=1",
            "--ioengine=io_uring", f"--runtime={seconds}", "--time_based", "--output-format=json"]
    if kind == "write":
        args.append("--sync=dsync")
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
          "| fio / fio again | fio drained / fio | paired medians: velmora-cli / fio, drained / fio |"
          + extra)
    print("|---|---|---|---|---|---|---|---|---|---|" + ("---|" if extra else ""))
    for kind in a.kinds.split(","):
        for block in a.blocks.split(","):
            for streams in (int(s) for s in a.streams.split(",")):
                sides = ["cli", "fio", "fio_again", "drained"] + (["baseline"] if a.baseline else [])
                got_all = {side: [] for side in sides}
                for r in range(a.rounds):
                    order = sides[r % len(sides):] + sides[:r % len(sides)]
                    for side in order:
                        if side in ("cli", "baseline"):
                            cli = a.cli if side == "cli" else a.baseline
                            got_all[side].append(run_cli(cli, kind, a.file, block, streams, a.seconds))
                        else:
                            got_all[side].append(run_fio(kind, a.file, size, block, streams, a.seconds,
                                                         drained=side == "drained"))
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
                        f"{paired['cli']:.3f}, {paired['drained']:.3f} |")
                if a.baseline:
                    line += f" {max(got_all['baseline']) / best_fio:.3f}, {paired['baseline']:.3f} |"
                print(line, flush=True)


if __name__ == "__main__":
    main()
