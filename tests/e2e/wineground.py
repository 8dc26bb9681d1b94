"""Runs built Windows programs under Wine for end-to-end tests.

The programs of a build tree run under that tree's Wine loader (the 32-bit
loader for the i686 build, wine64 for the x86_64 build: the tree's
cross-compiling emulator). The tests run in the Wine prefix that scripts/test
makes for the whole run (WINEPREFIX must be set), or in another prefix given
to the Ground (the 64-bit prefix in which the i686 stub runs under WOW64);
the prefixes are thrown away with the run, so tests may change the registry
freely. A program is started through the launcher fixture,
which passes an exact command-line text and reports the full 32-bit exit code.
Payload programs are recorder fixtures: each start appends a record (program,
raw command line, working directory) that the tests read back.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

WINE64 = "/usr/lib/wine/wine64"
WINE32 = "/usr/lib/wine/wine"


def build_arch(build_dir):
    """The processor a build tree is for ("i686" or "x86_64"), as CMake
    recorded it when the tree was configured."""
    for path in glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMakeSystem.cmake")):
        with open(path, encoding="utf-8") as f:
            match = re.search(r'^set\(CMAKE_SYSTEM_PROCESSOR "([^"]+)"\)', f.read(), re.M)
        if match:
            return match.group(1)
    raise RuntimeError(f"{build_dir} is not a configured build tree")


def wine_loader(build_dir):
    """The Wine loader that runs the programs of a build tree."""
    return WINE32 if build_arch(build_dir) == "i686" else WINE64


def windows_path(linux_path):
    """The path under Wine's Z: drive, which maps the Linux root."""
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


@dataclass
class Run:
    exit_code: int               # unsigned 32-bit
    records: list                # one dict per recorder start, in order
    new_scratch_folders: list    # Linux paths of zup* folders that the run left
    seconds: float = 0.0
    output: str = ""

    def started(self, program):
        return [r for r in self.records if r["program"] == program]


@dataclass
class Ground:
    build_dir: str
    work_dir: str = field(default_factory=lambda: tempfile.mkdtemp(prefix="zorvan-e2e-"))
    prefix: str = None           # default: WINEPREFIX
    display: str = None          # the X display of every program, if any

    def __post_init__(self):
        self.prefix = self.prefix or os.environ.get("WINEPREFIX")
        if not self.prefix:
            raise RuntimeError("WINEPREFIX is not set: run the tests through scripts/test")
        self.launcher = os.path.join(self.build_dir, "fixtures", "launcher.exe")
        self.loader = wine_loader(self.build_dir)
        self.arch = build_arch(self.build_dir)

    def close(self):
        shutil.rmtree(self.work_dir, ignore_errors=True)

    # --- the prefix -------------------------------------------------------
    def restart_server(self):
        """Ends the prefix's Wine server and every program in it; the next
        program starts a new one (in this process's namespaces, with the
        display it is given)."""
        env = dict(os.environ, WINEPREFIX=self.prefix)
        # -k only signals the server; a program started before it has gone can
        # still reach the dying server and hang there, so wait for its end.
        for option in ("-k", "-w"):
            subprocess.run(["/usr/bin/wineserver", option], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)

    def temp_dir(self):
        """The Linux path of the Wine user's temporary directory."""
        for pattern in ("drive_c/users/*/Temp", "drive_c/users/*/AppData/Local/Temp"):
            found = [p for p in glob.glob(os.path.join(self.prefix, pattern))
                     if "Public" not in p]
            if found:
                return found[0]
        raise RuntimeError("no temporary directory in the Wine prefix")

    def scratch_folders(self):
        return set(glob.glob(os.path.join(self.temp_dir(), "zup*")))

    def wine(self, *args, env=None, timeout=120):
        # A file of its own for each call, so that runs may overlap.
        fd, out_path = tempfile.mkstemp(dir=self.work_dir, suffix=".out")
        os.close(fd)
        with open(out_path, "wb") as out:  # a file, not a pipe: Wine's helpers keep pipes open
            proc = subprocess.run([self.loader, *args], stdout=out, stderr=subprocess.STDOUT,
                                  env=env or self.base_env(), timeout=timeout)
        with open(out_path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        os.remove(out_path)
        return proc.returncode, text

    def start(self, program, *args, display=None):
        """Starts a console program of the tests (a watcher) and returns its Popen
        at once; its output goes to a file of the work folder."""
        env = self.base_env()
        if display:
            env["DISPLAY"] = display
        fd, out_path = tempfile.mkstemp(dir=self.work_dir, suffix=".out")
        with os.fdopen(fd, "wb") as out:
            return subprocess.Popen([self.loader, program, *args], stdout=out,
                                    stderr=subprocess.STDOUT, env=env)

    def app_data(self):
        """The Linux path of the Wine user's roaming application-data folder."""
        found = [p for p in glob.glob(os.path.join(self.prefix, "drive_c/users/*/AppData/Roaming"))
                 if "Public" not in p]
        if not found:
            raise RuntimeError("no application-data folder in the Wine prefix")
        return found[0]

    def base_env(self):
        env = dict(os.environ)
        env["WINEPREFIX"] = self.prefix
        env.pop("WINEARCH", None)  # a prefix's kind is fixed when it is made
        env.setdefault("WINEDEBUG", "-all")
        # Without a display, windows cannot be made and message boxes return at
        # once; tests that want boxes pass a DISPLAY explicitly, or give the
        # ground one for every program (the first program that a Wine server
        # starts decides whether its desktop has a display, even reg.exe).
        if self.display:
            env["DISPLAY"] = self.display
        else:
            env.pop("DISPLAY", None)
        return env

    def set_windows_version(self, exe_name, version):
        """Wine's per-program Windows version ("winxp", "win7", ...); None removes it."""
        key = "HKCU\\Software\\Wine\\AppDefaults\\" + exe_name
        if version is None:
            self.reg("delete", key, "/v", "Version", "/f")
        else:
            code, out = self.reg("add", key, "/v", "Version", "/t", "REG_SZ",
                                  "/d", version, "/f")
            if code != 0:
                raise RuntimeError(f"reg add failed: {out}")

    # --- running programs -----------------------------------------------------
    def run(self, program, arguments="", env=None, timeout=300, lc_all=None, display=None,
            windows_env=None):
        """Starts program with the exact text `arguments` after its quoted name.
        `windows_env` sets variables that Wine would otherwise take from its
        registry (TEMP, TMP) in the program's environment."""
        run_dir = tempfile.mkdtemp(dir=self.work_dir)
        result_file = os.path.join(run_dir, "result.txt")
        command_line = '"' + windows_path(program) + '"' + (" " + arguments if arguments else "")
        full_env = self.base_env()
        full_env.update({
            "ZORVAN_LAUNCH_PROGRAM": windows_path(program),
            "ZORVAN_LAUNCH_COMMAND_LINE": command_line,
            "ZORVAN_RECORD_DIR": windows_path(run_dir),
        })
        if lc_all:
            full_env["LC_ALL"] = lc_all
        if display:
            full_env["DISPLAY"] = display
        full_env.update(env or {})
        for name, value in (windows_env or {}).items():
            full_env["ZORVAN_LAUNCH_SET_" + name] = value

        before = self.scratch_folders()
        started = time.monotonic()
        code, output = self.wine(self.launcher, windows_path(result_file), env=full_env,
                                 timeout=timeout)
        seconds = time.monotonic() - started
        if code != 0 or not os.path.exists(result_file):
            raise RuntimeError(f"the launcher failed ({code}): {output}")
        with open(result_file) as f:
            fields = dict(line.strip().split("=", 1) for line in f if "=" in line)
        records = []
        records_path = os.path.join(run_dir, "records.jsonl")
        if os.path.exists(records_path):
            with open(records_path, encoding="utf-8") as f:
                records = [json.loads(line) for line in f if line.strip()]
        return Run(exit_code=int(fields["exit_code"], 16), records=records,
                   new_scratch_folders=sorted(self.scratch_folders() - before),
                   seconds=seconds, output=output)

    # --- the registry -------------------------------------------------------
    # What Wine's loader prints when it could not start a program by name at
    # all (it goes through ShellExecuteEx to find it): seen now and then for
    # reg.exe under wine64, about once in twenty end-to-end runs.
    NOT_STARTED = "ShellExecuteEx failed"

    def reg(self, *args, attempts=3):
        """`reg ARGS` in the prefix: (exit code, output). A start of reg.exe
        that failed before it ran is retried; each such failure is printed,
        kept in the build tree's harness-failures.log (which outlasts the run)
        and, if every attempt failed, returned as the output."""
        failures = []
        for _ in range(attempts):
            code, out = self.wine("reg", *args)
            if code == 0 or self.NOT_STARTED not in out:
                return code, out
            failures.append(f"{time.strftime('%Y-%m-%d %H:%M:%S')} reg {' '.join(args)} "
                            f"(prefix {self.prefix}): exit {code}: {out.strip()}")
            print("harness: " + failures[-1], file=sys.stderr)
            with open(os.path.join(self.build_dir, "harness-failures.log"), "a",
                      encoding="utf-8") as log:
                log.write(failures[-1] + "\n")
            time.sleep(0.5)
        return code, "\n".join(failures)

    def registry_edits(self):
        return RegistryEdits(self)

    def linux_path(self, windows):
        """Maps a C:\\ or Z:\\ path that a Wine program reported back to Linux."""
        drive, rest = windows[0].upper(), windows[2:].replace("\\", "/")
        if drive == "Z":
            return rest
        if drive == "C":
            return os.path.join(self.prefix, "drive_c", rest.lstrip("/"))
        raise ValueError(windows)


def _value_args(name):
    return ["/ve"] if name is None else ["/v", name]


class RegistryEdits:
    """Registry values that a test writes into the shared prefix, each put back
    as it was by restore(): a value that existed gets its old data back, a new
    one is deleted, and a key that had to be made is deleted with everything
    in it. `name` None stands for a key's default value."""

    def __init__(self, ground):
        self._ground = ground
        self._undo = []          # callables, run last first
        self._remembered = set()

    def _key_exists(self, key):
        return self._ground.reg("query", key)[0] == 0

    def _remember_key(self, key):
        """Notes the topmost of key and its parents that does not exist yet."""
        if ("key", key) in self._remembered:
            return
        self._remembered.add(("key", key))
        missing = None
        parts = key.split("\\")
        for depth in range(len(parts), 1, -1):
            candidate = "\\".join(parts[:depth])
            if self._key_exists(candidate):
                break
            missing = candidate
        if missing:
            self._undo.append(lambda: self._ground.reg("delete", missing, "/f"))

    def _remember_value(self, key, name):
        if ("value", key, name) in self._remembered:
            return
        self._remembered.add(("value", key, name))
        code, out = self._ground.reg("query", key, *_value_args(name))
        old = None
        if code == 0:
            for line in out.splitlines():
                match = re.match(r"^    (.*?)    (REG_\w+)    ?(.*)$", line)
                if match:
                    old = (match.group(2), match.group(3))
                    break
        if old is None:
            self._undo.append(lambda: self._ground.reg("delete", key, *_value_args(name), "/f"))
        else:
            kind, data = old
            if kind == "REG_DWORD":
                data = str(int(data, 16))
            self._undo.append(lambda: self._ground.reg("add", key, *_value_args(name),
                                                       "/t", kind, "/d", data, "/f"))

    def set(self, key, name, kind, data):
        """Writes one value; for REG_BINARY `data` is bytes, for REG_DWORD an int."""
        self._remember_key(key)
        self._remember_value(key, name)
        if kind == "REG_BINARY":
            data = data.hex()
        code, out = self._ground.reg("add", key, *_value_args(name), "/t", kind,
                                     "/d", str(data), "/f")
        if code != 0:
            raise RuntimeError(f"reg add {key} {name} failed: {out}")

    def delete(self, key, name):
        self._remember_value(key, name)
        self._ground.reg("delete", key, *_value_args(name), "/f")

    def restore(self):
        while self._undo:
            self._undo.pop()()
        self._remembered.clear()


class FileEdits:
    """Files and folders that a test writes into the shared prefix, put back by
    restore(): an existing file gets its old bytes back, new files and
    folders are removed."""

    def __init__(self):
        self._undo = []

    def make_folder(self, path):
        missing = []
        while not os.path.isdir(path):
            missing.append(path)
            path = os.path.dirname(path)
        for folder in reversed(missing):
            os.mkdir(folder)
            self._undo.append(lambda folder=folder: shutil.rmtree(folder, ignore_errors=True))

    def write(self, path, text):
        self.make_folder(os.path.dirname(path))
        if os.path.exists(path):
            with open(path, "rb") as f:
                old = f.read()

            def put_back(path=path, old=old):
                with open(path, "wb") as f:
                    f.write(old)
            self._undo.append(put_back)
        else:
            self._undo.append(lambda path=path: os.path.exists(path) and os.remove(path))
        with open(path, "w", newline="") as f:
            f.write(text)

    def restore(self):
        while self._undo:
            self._undo.pop()()
