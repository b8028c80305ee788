"""The other side of the mail pair: Python's email package and smtplib send the same four
crash files as attachments of one mail, over the same loopback server.

Usage: mailbaseline.py HOST PORT MAILBOX PASSWORD ACCOUNT FOLDER
"""

import os
import smtplib
import sys
from email.message import EmailMessage

CRASH_FILES = ["tovacrash.dmp", "tovacrash.feature", "tovacrash.log", "tovacrash.desc"]


def main():
    host, port, mailbox, password, account, folder = sys.argv[1:7]
    message = EmailMessage()
    message["From"] = "<%s>" % mailbox
    message["To"] = "<%s>" % mailbox
    message["Subject"] = "tova crash report(from %s)" % account
    for name in CRASH_FILES:
        with open(os.path.join(folder, name), "rb") as file:
            message.add_attachment(file.read(), maintype="application",
                                   subtype="octet-stream", filename=name)
    with smtplib.SMTP(host, int(port)) as client:
        client.login(mailbox, password)
        client.send_message(message)


if __name__ == "__main__":
    main()
