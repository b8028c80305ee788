#!/usr/bin/env python3
"""Runs a command and prints its wall seconds, user seconds and the highest resident memory in
KiB: in all (the kernel's high-water mark) and its anonymous and file-backed parts as sampled
every 5 ms (mapped files count as file-backed: page cache the kernel may drop).

usage: peakmemory.py COMMAND [ARGUMENT ...]      (exits with the command's status)
"""
import os
import subprocess
import sys
import time


def status(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.split()[0] if value.split() else "0"
    except OSError:
        pass
    return fields


def main():
    start = time.monotonic()
    process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    peak = {"VmHWM": 0, "RssAnon": 0, "RssFile": 0}
    while process.poll() is None:
        fields = status(process.pid)
        for key in peak:
            if key in fields:
                peak[key] = max(peak[key], int(fields[key]))
        time.sleep(0.005)
    wall = time.monotonic() - start
    user = os.times().children_user
    print(f"{wall:.2f} {user:.2f} {peak['VmHWM']} {peak['RssAnon']} {peak['RssFile']}")
    sys.exit(process.returncode)


if __name__ == "__main__":
    main()
