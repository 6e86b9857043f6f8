#!/usr/bin/env python3
"""Do velmora-cli's figures add up to what the device really moved? And fio's?

Runs velmora-cli (--json) and fio on a block device that only this check uses, and reads
the device's own counters (/sys/block/<dev>/stat: sectors read and written) before and
after each run. For velmora-cli it sets three figures side by side: the bytes of the
passes it counted (bytesMoved), the sum of its 500 ms slots (slotsKB x 1,024) and what the
kernel saw. The kernel also sees what the passes still open when the time was up had
moved: the test lets their requests end but counts only whole passes, so that is at most
MaxOpenPasses passes, each of one block per stream. For fio, its io_bytes against the
kernel's.

Usage: bench/byte_count_check_linux.py --cli build/cli/velmora-cli --device /dev/loopN
       [--seconds 4] [--kinds read,write] [--blocks 64K,1M,16M] [--streams 1,4,16]
The write cells overwrite the device (velmora-cli with --destroy-data). Use a loop device
over a scratch file, e.g. `losetup --show -f --direct-io=on /var/tmp/scratch.bin`.
"""
import argparse
import os

from fio_compare_linux import BLOCK_BYTES, block_device_size, cli_json, fio_job


def device_bytes(device):
    """Bytes read and written so far, from the device's sector counters (512-byte units)."""
    name = os.path.basename(os.path.realpath(device))
    with open(f"/sys/block/{name}/stat") as f:
        fields = f.read().split()
    return int(fields[2]) * 512, int(fields[6]) * 512


def moved_on_device(device, kind, run):
    before = device_bytes(device)
    result = run()
    after = device_bytes(device)
    index = 0 if kind == "read" else 1
    return result, after[index] - before[index]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--seconds", type=int, default=4)
    parser.add_argument("--kinds", default="read,write")
    parser.add_argument("--blocks", default="64K,1M,16M")
    parser.add_argument("--streams", default="1,4,16")
    a = parser.parse_args()
    device_size = block_device_size(a.device)

    print("| test | block | streams | velmora-cli bytesMoved | slots x 1,024 | kernel saw | kernel - bytesMoved "
          "(in blocks) | fio io_bytes | kernel saw | kernel - io_bytes (in blocks) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for kind in a.kinds.split(","):
        for block in a.blocks.split(","):
            for streams in (int(s) for s in a.streams.split(",")):
                size = BLOCK_BYTES[block]
                cli, cli_kernel = moved_on_device(
                    a.device, kind, lambda: cli_json(a.cli, kind, a.device, block, streams, a.seconds))
                job, fio_kernel = moved_on_device(
                    a.device, kind,
                    lambda: fio_job(kind, a.device, device_size, block, streams, a.seconds))
                print(f"| {kind} | {block} | {streams} | {cli['bytesMoved']} | {sum(cli['slotsKB']) * 1024} | "
                      f"{cli_kernel} | {(cli_kernel - cli['bytesMoved']) / size:+.2f} | {job['io_bytes']} | "
                      f"{fio_kernel} | {(fio_kernel - job['io_bytes']) / size:+.2f} |", flush=True)


if __name__ == "__main__":
    main()
