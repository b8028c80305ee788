#!/usr/bin/python3
"""Draws every built-in image of TovaLogin and TovaCrashR into the source tree.

Usage: /usr/bin/python3 tools/imagegen/generate_images.py [repository root]
Needs python3-pil and the font of fonts-wqy-microhei; the build itself needs neither.
Each image comes twice: "name.png" for 100 % screens and "name@2x.png", drawn at twice the
pixel size, which Qt picks on screens above 100 %.
"""

import os
import sys

import canvas
import controls
import emblems
import frame
import tourpages

HERE = os.path.dirname(os.path.abspath(__file__))


def catalogue():
    """Output folder (relative to the repository root) to {file name: picture}."""
    launcher = {}
    for group in (frame.images(), controls.images(), emblems.launcher_images(),
                  tourpages.images()):
        launcher.update(group)
    return {
        "launcher/resources/images": launcher,
        "crashreporter/resources/images": emblems.crash_reporter_images(),
    }


def file_name(name, density):
    stem, extension = os.path.splitext(name)
    return name if density == 1 else f"{stem}@{density}x{extension}"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(HERE, "..", ".."))
    for density in (1, 2):
        canvas.set_density(density)
        for folder, pictures in catalogue().items():
            target = os.path.join(root, folder)
            os.makedirs(target, exist_ok=True)
            for name, picture in sorted(pictures.items()):
                name = file_name(name, density)
                # optimize keeps the files small; no time stamp is written, so output is stable.
                picture.save(os.path.join(target, name), optimize=True)
                print(f"{folder}/{name} {picture.size[0]}x{picture.size[1]} {picture.mode}")


if __name__ == "__main__":
    main()
