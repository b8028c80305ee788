"""The deployment's web servers for the demo, on 127.0.0.1 only.

One server plays the update server's version service, the update server's downloads and the
mail host of every customer domain. The launcher reaches it through its proxy setting
(http_proxy), so requests arrive with absolute addresses naming those hosts. The version
service offers an upgrade that the installed client must take; the upgrade package is sent in
small pieces so that the launcher's progress bar can be watched. Every request is logged. The
server ends by itself after its lifetime.
"""

import argparse
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit


class Offer:
    def __init__(self, arguments):
        self.min_version = arguments.min_version
        self.max_version = arguments.max_version
        self.version = arguments.recommend_version
        self.package = arguments.package
        self.piece_size = arguments.piece_size
        self.piece_interval = arguments.piece_interval_ms / 1000.0

    def reply(self):
        return json.dumps({
            "errorMsg": "OK",
            "minVersion": self.min_version,
            "maxVersion": self.max_version,
            "recommendVersion": self.version,
            "fileUrl": "http://files.tova.example/OrraTovaSetUp.exe",
            "upgradeFileUrl": "http://files.tova.example/OrraTovaUpgrade.zip",
            "fileSize": os.path.getsize(self.package),
        }).encode("ascii")

    def package_path(self):
        return "/tovadownload/OrraTovaUpgrade%s.zip" % self.version


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    offer = None
    log_file = None

    def target_path(self):
        """The path, whether asked through the proxy (absolute address) or directly."""
        return urlsplit(self.path).path

    def log_message(self, format, *args):
        with open(self.log_file, "a", encoding="utf-8") as log:
            log.write("%s %s\n" % (time.strftime("%H:%M:%S"), format % args))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        path = self.target_path()
        if path == "/VersionServlet":
            self.send_body(self.offer.reply(), "application/json")
        else:
            self.send_error(404)

    def do_GET(self):
        path = self.target_path()
        if path == self.offer.package_path():
            self.send_pieces(self.offer.package, "application/zip")
        else:
            self.send_error(404)

    def send_body(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    # In pieces, so that the launcher's progress can be watched.
    def send_pieces(self, path, content_type):
        with open(path, "rb") as file:
            body = file.read()
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for start in range(0, len(body), self.offer.piece_size):
            self.wfile.write(body[start:start + self.offer.piece_size])
            self.wfile.flush()
            time.sleep(self.offer.piece_interval)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--package", required=True, help="the ZIP upgrade package to offer")
    parser.add_argument("--port-file", required=True, help="receives the port once listening")
    parser.add_argument("--log", required=True, help="request log")
    parser.add_argument("--min-version", default="3.0.0")
    parser.add_argument("--max-version", default="3.9.0")
    parser.add_argument("--recommend-version", default="3.2.10")
    parser.add_argument("--piece-size", type=int, default=128 * 1024)
    parser.add_argument("--piece-interval-ms", type=int, default=100)
    parser.add_argument("--lifetime", type=float, default=900.0)
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    Handler.offer = Offer(arguments)
    Handler.log_file = arguments.log
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Timer(arguments.lifetime, server.shutdown).start()
    with open(arguments.port_file + ".part", "w", encoding="ascii") as port_file:
        port_file.write("%d\n" % server.server_address[1])
    os.replace(arguments.port_file + ".part", arguments.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
