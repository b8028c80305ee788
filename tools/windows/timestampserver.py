"""A time-stamp authority on loopback for signing runs without the issuer's server: it answers
RFC 3161 requests (an HTTP POST of application/timestamp-query) with OpenSSL's `ts -reply`,
signed by the certificate and key that the configuration names. It writes its port to the port
file and ends after the given seconds.

  timestampserver.py --config ts.cnf --port-file FILE [--seconds 3600]
"""

import argparse
import http.server
import os
import subprocess
import tempfile
import threading


def handler(config):
    class TimeStampHandler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            if self.headers.get("Content-Type") != "application/timestamp-query" or \
                    not 0 < length <= 65536:
                self.send_error(400, "expected an RFC 3161 time-stamp query")
                return
            with tempfile.TemporaryDirectory() as folder:
                query = os.path.join(folder, "query.tsq")
                reply = os.path.join(folder, "reply.tsr")
                with open(query, "wb") as file:
                    file.write(self.rfile.read(length))
                done = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                                       "-queryfile", query, "-out", reply],
                                      capture_output=True, timeout=30,
                                      cwd=os.path.dirname(os.path.abspath(config)))
                if done.returncode != 0:
                    self.send_error(400, done.stderr.decode(errors="replace")[:200])
                    return
                with open(reply, "rb") as file:
                    body = file.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *arguments):
            pass

    return TimeStampHandler


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--config", required=True, help="OpenSSL configuration with [tsa]")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--seconds", type=float, default=3600)
    arguments = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler(arguments.config))
    threading.Timer(arguments.seconds, server.shutdown).start()
    with open(arguments.port_file + ".part", "w") as file:
        file.write(str(server.server_address[1]))
    os.replace(arguments.port_file + ".part", arguments.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
