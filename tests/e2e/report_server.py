"""The report server of the test stubs (report host 127.0.0.1, port 80) for
the end-to-end tests: tests/fixtures/http_server.py's server on 127.0.0.1:80,
driven through its control paths. Only inside the private network (see
private_network.py) may a test take port 80.

What the server answers is set per path with /_answer; /_log shows what it
received. Every path that is not set answers 404.
"""

import os
import sys
import urllib.request
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import http_server  # noqa: E402

PORT = 80

# The control requests go straight to the server, whatever proxy the
# environment names.
_OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


@dataclass
class Request:
    method: str
    target: str                  # as sent: path and query, nothing decoded
    headers: dict = field(default_factory=dict)

    @property
    def path(self):
        return self.target.split("?", 1)[0]

    @property
    def query(self):
        """The query's (key, value) pairs in the order sent, nothing decoded."""
        if "?" not in self.target:
            return []
        pairs = []
        for part in self.target.split("?", 1)[1].split("&"):
            key, _, value = part.partition("=")
            pairs.append((key, value))
        return pairs


class ReportServer:
    def __init__(self):
        self._server = http_server.ScriptedServer("127.0.0.1", PORT)
        self._server.start()
        self._running = True

    def stop(self):
        """Closes the port; a second call does nothing."""
        if self._running:
            self._running = False
            self._server.stop()

    def _control(self, path):
        with _OPENER.open(f"http://127.0.0.1:{PORT}{path}", timeout=30) as reply:
            return reply.read()

    def answer(self, path, status):
        """Requests to `path` get `status` from now on."""
        self._control(f"/_answer{path}?status={status}")

    def stall(self, path):
        """Requests to `path` are read and never answered from now on."""
        self._control(f"/_answer{path}?stall=1")

    def requests(self, prefix="/"):
        """What the server received so far whose path begins with `prefix`."""
        log = self._control(f"/_log?prefix={prefix}").decode("utf-8")
        found = []
        for entry in log.split("----\r\n") if log else []:
            head = entry.split("\r\n\r\n", 1)[0].split("\r\n")
            method, target = head[0].split(" ", 1)
            headers = dict(line.split(": ", 1) for line in head[1:] if ": " in line)
            found.append(Request(method, target, headers))
        return found
