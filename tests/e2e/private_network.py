"""Runs a test program inside a private network namespace.

The namespace has only the loopback interface, brought up, so a test can run a
server on 127.0.0.1:80 (where the failure ping goes in a test stub built with
report host 127.0.0.1) and nothing the stub sends can leave the machine. The
program also gets a private mount namespace, so that a test may mount a small
or read-only file system (a full disk, a temporary folder that cannot be
written) that nothing outside the test run sees. Needs root (unshare -n -m)
and iproute2.
"""

import os
import sys

MARKER = "ZORVAN_PRIVATE_NETWORK"


def restart_wineserver_inside():
    """Ends a wineserver of the prefix that was started outside the namespace.
    The wineserver creates the sockets of its clients, so it must run in the
    same namespace as the tests; the next Wine process starts a new one here."""
    import subprocess
    if inside():
        # -k only signals the server: wait for its end before the next start.
        for option in ("-k", "-w"):
            subprocess.run(["/usr/bin/wineserver", option], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)


def inside():
    return os.environ.get(MARKER) == "1"


def reexec_inside():
    """Runs this Python program again inside a new namespace, unless it is
    already there. Does not return when it re-executes."""
    if inside():
        return
    env = dict(os.environ, **{MARKER: "1"})
    # unshare makes the new mount namespace's mounts private: a mount made in
    # it does not reach the machine's.
    argv = ["unshare", "--net", "--mount", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
            sys.executable, *sys.argv]
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe("unshare", argv, env)


def interfaces():
    """The network interfaces of this process's namespace (sysfs would show the
    namespace it was mounted in)."""
    import socket
    return sorted(name for _, name in socket.if_nameindex())
