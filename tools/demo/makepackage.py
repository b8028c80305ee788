"""Builds the demo's upgrade package: a ZIP holding the new client and a media file.

The new client is a copy of the stand-in client whose version record (the 52-byte fixed file
information found by its signature 0xFEEF04BD) carries the offered version, so the launcher and
the next start see the new version. The media file of random bytes makes the package large
enough for the download's progress to be watched.
"""

import argparse
import os
import struct
import zipfile

SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def stamped(program, version):
    major, minor, third, fourth = (int(field) for field in (version.split(".") + ["0"])[:4])
    at = program.find(SIGNATURE)
    if at < 0:
        raise SystemExit("no version record in the client")
    fields = struct.pack("<HHHH", minor, major, fourth, third)
    return program[:at + 8] + fields + program[at + 16:]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--client", required=True, help="the stand-in client to stamp")
    parser.add_argument("--version", required=True, help="e.g. 3.2.10")
    parser.add_argument("--media-mib", type=int, default=6)
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args()
    with open(arguments.client, "rb") as file:
        client = stamped(file.read(), arguments.version)
    with zipfile.ZipFile(arguments.output, "w", zipfile.ZIP_DEFLATED) as package:
        entry = zipfile.ZipInfo("Tova.exe")
        entry.external_attr = 0o755 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        package.writestr(entry, client)
        package.writestr("media/intro.bin", os.urandom(arguments.media_mib * 1024 * 1024))


if __name__ == "__main__":
    main()
