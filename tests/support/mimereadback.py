"""Reads a mail with Python's email package and prints what it found as JSON.

Usage: mimereadback.py MESSAGE_FILE. The output holds the decoded header values, the addresses
of From, To and Cc, the defects the parser noticed, and every leaf part with its content type,
file name, disposition, charset, transfer encoding and decoded body (in Base64).
"""

import base64
import email
import email.policy
import json
import sys


def addresses(message, name):
    header = message[name]
    if header is None:
        return []
    return [[address.display_name, address.addr_spec] for address in header.addresses]


def leaf_part(part):
    body = part.get_payload(decode=True) or b""
    return {
        "content_type": part.get_content_type(),
        "filename": part.get_filename(),
        "disposition": part.get_content_disposition(),
        "charset": part.get_content_charset(),
        "transfer_encoding": part.get("Content-Transfer-Encoding"),
        "body": base64.b64encode(body).decode("ascii"),
    }


def main():
    with open(sys.argv[1], "rb") as file:
        message = email.message_from_binary_file(file, policy=email.policy.default)
    defects = []
    parts = []
    for part in message.walk():
        defects += [type(defect).__name__ for defect in part.defects]
        if not part.is_multipart():
            parts.append(leaf_part(part))
    result = {
        "headers": {name: str(value) for name, value in message.items()},
        "addresses": {name: addresses(message, name) for name in ("From", "To", "Cc")},
        "content_type": message.get_content_type(),
        "defects": defects,
        "parts": parts,
    }
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
