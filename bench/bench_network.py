#!/usr/bin/env python3
"""Benchmark, not a test: how long one network request's proxy walk takes when
every attempt fails, under Wine, with one configuration and with five (the
developer key, Firefox, Internet Explorer, the WinHTTP default and the WPAD
fall-back, all distinct).

Two failures of the report server: one that accepts the connection, reads the
request and never answers (the scripted server's /stall/ID, held far longer
than any WinHTTP time-out), and one that refuses the connection (a loopback
port with nothing listening). Each figure is the time of one
NetworkRequest::Get inside net_walk_bench.exe, which opens its session through
NetworkConfig::Initialize as the program does. Needs WINEPREFIX (scripts/bench
--network sets one up)."""

import argparse
import os
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "fixtures"))
import http_server  # noqa: E402

WINE64 = "/usr/lib/wine/wine64"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_bench(program, url, configurations):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    with tempfile.TemporaryFile() as out:  # a file: Wine's helpers keep pipes open
        code = subprocess.call([WINE64, program, url, str(configurations)], stdout=out,
                               stderr=subprocess.STDOUT, env=env, timeout=1800)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    line = [l for l in text.splitlines() if l.startswith("configurations=")]
    if code != 0 or not line:
        raise RuntimeError(f"the benchmark failed ({code}): {text}")
    fields = dict(part.split("=", 1) for part in line[0].split())
    return fields["result"], float(fields["ms"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--hold", type=int, default=900,
                        help="seconds the stalled server holds each connection")
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "net", "net_walk_bench.exe")

    server = http_server.ScriptedServer("127.0.0.1", 0)
    server.start()
    refused_port = free_port()
    rows = []
    try:
        # A warm-up so that Wine's first start does not count.
        run_bench(program, f"http://127.0.0.1:{server.port}/status/200", 1)
        for configurations in (1, 5):
            url = (f"http://127.0.0.1:{server.port}/stall/bench{configurations}"
                   f"?hold_s={args.hold}")
            rows.append(("stalled server", configurations,
                         *run_bench(program, url, configurations)))
            url = f"http://127.0.0.1:{refused_port}/install"
            rows.append(("refused connection", configurations,
                         *run_bench(program, url, configurations)))
    finally:
        server.stop()

    print(f"{'case':<20} {'configurations':>14} {'result':>12} {'seconds':>9}")
    for case, configurations, result, ms in rows:
        print(f"{case:<20} {configurations:>14} {result:>12} {ms / 1000.0:9.1f}")


if __name__ == "__main__":
    main()
