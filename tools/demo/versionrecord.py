"""The version record a program carries: the 52-byte fixed file information of a version
resource, which a native stand-in client holds as plain data. It is found by its signature
0xFEEF04BD on a 32-bit boundary followed by the structure version 1.0, so that machine code
comparing against the signature does not count."""

import struct

SIGNATURE = struct.pack("<II", 0xFEEF04BD, 0x00010000)


def find(program):
    at = program.find(SIGNATURE)
    while at >= 0 and at % 4:
        at = program.find(SIGNATURE, at + 1)
    if at < 0:
        raise ValueError("no version record")
    return at


def stamped(program, version):
    """The program with its file version set to a dotted text such as 3.2.10."""
    major, minor, third, fourth = (int(field) for field in (version.split(".") + ["0"])[:4])
    at = find(program) + 8
    return program[:at] + struct.pack("<HHHH", minor, major, fourth, third) + program[at + 8:]


def version(program):
    minor, major, fourth, third = struct.unpack_from("<HHHH", program, find(program) + 8)
    return "%d.%d.%d.%d" % (major, minor, third, fourth)
