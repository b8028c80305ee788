"""A real SMTP server on loopback for tests, built on aiosmtpd.

Listens on 127.0.0.1 at a free port (or the one given) and prints "PORT <number>" once it accepts connections.
Every accepted message is stored in the mail folder as NNNN.eml (the bytes received after DATA,
dots unstuffed) beside NNNN.json (envelope, login and whether the session was encrypted); the
.eml file appears only once both are complete. The first messages may be answered from a list
of replies instead (--data-reply, once per message), "cut" closing the connection without any;
those are stored as NNNN.refused. The server ends when its standard input closes
or when its lifetime has passed, whichever comes first.
"""

import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Mailbox:
    def __init__(self, folder, data_replies):
        self.folder = folder
        self.count = 0
        self.refused = 0
        self.data_replies = list(data_replies)

    async def handle_DATA(self, server, session, envelope):
        if self.data_replies:
            return self.refuse(server, envelope, self.data_replies.pop(0))
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        login = session.auth_data if isinstance(session.auth_data, dict) else {}
        details = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth_mechanism": login.get("mechanism"),
            "auth_login": login.get("login"),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
        }
        with open(base + ".json", "w", encoding="utf-8") as file:
            json.dump(details, file)
        with open(base + ".part", "wb") as file:
            file.write(envelope.original_content)
        os.replace(base + ".part", base + ".eml")
        return "250 Message accepted"

    def refuse(self, server, envelope, reply):
        self.refused += 1
        with open(os.path.join(self.folder, "%04d.refused" % self.refused), "wb") as file:
            file.write(envelope.original_content)
        if reply == "cut":
            server.transport.abort()
        return reply


class Authenticator:
    """Accepts one user name and password, after refusing the first `refused` attempts."""

    def __init__(self, user, password, refused):
        self.user = user.encode("utf-8")
        self.password = password.encode("utf-8")
        self.refused = refused
        self.attempts = 0

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        self.attempts += 1
        accepted = (self.attempts > self.refused and auth_data.login == self.user
                    and auth_data.password == self.password)
        details = {"mechanism": mechanism, "login": auth_data.login.decode("utf-8", "replace")}
        return AuthResult(success=accepted, handled=False, auth_data=details)


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mail-folder", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--refuse-logins", type=int, default=0)
    parser.add_argument("--security", choices=["plain", "starttls", "starttls-offered", "tls"],
                        default="plain")
    parser.add_argument("--certificate", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--size-limit", type=int, default=0)
    parser.add_argument("--data-reply", action="append", default=[])
    return parser.parse_args()


def tls_context(arguments):
    if arguments.security == "plain":
        return None
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(arguments.certificate, arguments.key)
    return context


async def serve(arguments):
    loop = asyncio.get_running_loop()
    done = loop.create_future()
    context = tls_context(arguments)
    mailbox = Mailbox(arguments.mail_folder, arguments.data_reply)
    authenticator = None
    if arguments.user:
        authenticator = Authenticator(arguments.user, arguments.password, arguments.refuse_logins)

    def session():
        return SMTP(mailbox, hostname="tova-test", authenticator=authenticator,
                    auth_required=authenticator is not None, auth_require_tls=False,
                    tls_context=context if arguments.security.startswith("starttls") else None,
                    require_starttls=arguments.security == "starttls",
                    data_size_limit=arguments.size_limit or None, loop=loop)

    server = await loop.create_server(session, host="127.0.0.1", port=arguments.port,
                                      ssl=context if arguments.security == "tls" else None)

    def finish():
        if not done.done():
            done.set_result(None)

    def standard_input_readable():
        if not os.read(sys.stdin.fileno(), 4096):
            finish()

    loop.add_reader(sys.stdin.fileno(), standard_input_readable)
    loop.call_later(arguments.lifetime, finish)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await done
    server.close()


if __name__ == "__main__":
    asyncio.run(serve(parse_arguments()))
