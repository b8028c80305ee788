"""Reads a mail with Python's email package in its strict policy and prints what it found as
JSON.

Usage: mimereadback.py MESSAGE_FILE. The parser stops with an error at the first defect of the
message's structure. The output holds the decoded header values, the defects found inside header
values, the addresses of From, To and Cc, the Date as ISO 8601, the parameters of the top
Content-Type, and every leaf part with its content type, file name, disposition, charset,
transfer encoding and decoded body (in Base64).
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
        message = email.message_from_binary_file(file, policy=email.policy.strict)
    defects = []
    parts = []
    for part in message.walk():
        defects += [type(defect).__name__ for defect in part.defects]
        for value in part.values():
            defects += [type(defect).__name__ for defect in value.defects]
        if not part.is_multipart():
            parts.append(leaf_part(part))
    result = {
        "headers": {name: str(value) for name, value in message.items()},
        "addresses": {name: addresses(message, name) for name in ("From", "To", "Cc")},
        "content_type": message.get_content_type(),
        "content_params": dict(message["Content-Type"].params) if message["Content-Type"] else {},
        "date": message["Date"].datetime.isoformat() if message["Date"] else None,
        "defects": defects,
        "parts": parts,
    }
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
