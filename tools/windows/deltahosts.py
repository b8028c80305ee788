"""The demo's version service and package host (tools/demo/updatehosts.py) offering a release
as tovarelease published it: the reply carries the deltas of its versionreply.json and, when it
was signed, its release statement with the versions that statement names; the package host
serves the deltas and every signature beside the full package, from the published folder.
Every request is logged.

  deltahosts.py --published DIR --port-file FILE --log FILE [--piece-interval-ms N]
"""

import argparse
import json
import os
import sys
import threading
from http.server import ThreadingHTTPServer
from urllib.parse import urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
import updatehosts  # noqa: E402


class ReleaseOffer(updatehosts.Offer):
    def __init__(self, arguments):
        with open(os.path.join(arguments.published, "versionreply.json"), encoding="utf-8") as file:
            self.release = json.load(file)
        arguments.recommend_version = self.release["recommendVersion"]
        arguments.package = os.path.join(arguments.published, self.release["upgradeFileUrl"])
        super().__init__(arguments)
        # By the path they are asked for: the reply names them by their paths on the package host,
        # and each signature lies beside its file.
        self.files = {}
        for delta in self.release["deltas"]:
            path = urlsplit(delta["url"]).path
            self.files[path] = os.path.join(arguments.published, os.path.basename(path))
        for path, file in [(self.package_path(), arguments.package)] + list(self.files.items()):
            if os.path.exists(file + ".sig"):
                self.files[path + ".sig"] = file + ".sig"

    def reply(self):
        reply = json.loads(super().reply())
        for key in ("deltas", "minVersion", "maxVersion", "releaseStatement"):
            if key in self.release:
                reply[key] = self.release[key]
        return json.dumps(reply).encode("ascii")


class Handler(updatehosts.Handler):
    def do_GET(self):
        file = self.offer.files.get(self.target_path())
        if file is None:
            super().do_GET()
        else:
            self.send_pieces(file, "application/octet-stream")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--published", required=True, help="the output folder of tovarelease")
    parser.add_argument("--port-file", required=True, help="receives the port once listening")
    parser.add_argument("--log", required=True, help="request log")
    parser.add_argument("--piece-interval-ms", type=int, default=100)
    # The rest of the offer as updatehosts.py makes it: the installed client must upgrade.
    parser.set_defaults(min_version="3.0.0", max_version="3.9.0", piece_size=128 * 1024,
                        lifetime=900.0)
    arguments = parser.parse_args()
    Handler.offer = ReleaseOffer(arguments)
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
