"""An SMTP server for the demo that catches crash reports (aiosmtpd, 127.0.0.1 only).

It accepts any AUTH LOGIN or PLAIN login and every message, stores each as NNNN.eml in the mail
folder and writes a short summary of it, read back with Python's email package, beside it as
NNNN.txt. It ends by itself after its lifetime.
"""

import argparse
import asyncio
import email
import email.policy
import logging
import os

from aiosmtpd.smtp import SMTP, AuthResult


def summary(message_bytes, envelope):
    message = email.message_from_bytes(message_bytes, policy=email.policy.default)
    lines = [
        "From: %s" % message["From"],
        "To: %s" % message["To"],
        "Subject: %s" % message["Subject"],
        "Envelope: MAIL FROM %s, RCPT TO %s" % (envelope.mail_from, ", ".join(envelope.rcpt_tos)),
    ]
    for part in message.walk():
        if part.is_multipart():
            continue
        body = part.get_payload(decode=True) or b""
        lines.append("Attachment %s: %d bytes" % (part.get_filename(), len(body)))
        if part.get_filename() == "tovacrash.desc":
            lines.append("  Description: %s" % body.decode("utf-8", "replace"))
    return "\n".join(lines) + "\n"


class Mailbox:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        with open(base + ".eml", "wb") as file:
            file.write(envelope.original_content)
        with open(base + ".txt", "w", encoding="utf-8") as file:
            file.write(summary(envelope.original_content, envelope))
        return "250 Message accepted"


def accept_any_login(server, session, envelope, mechanism, auth_data):
    return AuthResult(success=True)


async def serve(arguments):
    loop = asyncio.get_running_loop()
    mailbox = Mailbox(arguments.mail_folder)

    def session():
        return SMTP(mailbox, hostname="tova-demo", authenticator=accept_any_login,
                    auth_require_tls=False, data_size_limit=None, loop=loop)

    server = await loop.create_server(session, host="127.0.0.1", port=0)
    with open(arguments.port_file + ".part", "w", encoding="ascii") as port_file:
        port_file.write("%d\n" % server.sockets[0].getsockname()[1])
    os.replace(arguments.port_file + ".part", arguments.port_file)
    await asyncio.sleep(arguments.lifetime)
    server.close()


def main():
    # aiosmtpd logs a warning about its own deprecated login field at every login.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--mail-folder", required=True)
    parser.add_argument("--port-file", required=True, help="receives the port once listening")
    parser.add_argument("--lifetime", type=float, default=900.0)
    arguments = parser.parse_args()
    os.makedirs(arguments.mail_folder, exist_ok=True)
    asyncio.run(serve(arguments))


if __name__ == "__main__":
    main()
