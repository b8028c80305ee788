"""Builds the demo's upgrade package: a ZIP holding the new client and a media file.

The new client is a copy of the stand-in client whose version record carries the offered
version, so that the launcher sees the new version at its next start. The media file of random
bytes makes the package large enough for the download's progress to be watched. Further files,
such as a new launcher and the libraries it needs, are added by their paths in the package.
"""

import argparse
import os
import zipfile

import versionrecord


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--client", required=True, help="the stand-in client to stamp")
    parser.add_argument("--version", required=True, help="e.g. 3.2.10")
    parser.add_argument("--media-mib", type=int, default=6)
    parser.add_argument("--add", nargs=2, action="append", default=[], metavar=("NAME", "FILE"),
                        help="also carry FILE as NAME, e.g. TovaLogin.exe")
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args()
    with open(arguments.client, "rb") as file:
        client = versionrecord.stamped(file.read(), arguments.version)
    with zipfile.ZipFile(arguments.output, "w", zipfile.ZIP_DEFLATED) as package:
        entry = zipfile.ZipInfo("Tova.exe")
        entry.external_attr = 0o100755 << 16  # a regular file, executable
        entry.compress_type = zipfile.ZIP_DEFLATED
        package.writestr(entry, client)
        package.writestr("media/intro.bin", os.urandom(arguments.media_mib * 1024 * 1024))
        for name, path in arguments.add:
            package.write(path, name)


if __name__ == "__main__":
    main()
