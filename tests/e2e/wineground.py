"""Runs built Windows programs under wine64 for end-to-end tests.

The tests run in the Wine prefix that scripts/test makes for the whole run
(WINEPREFIX must be set); the prefix is thrown away with the run, so tests may
change the registry freely. A program is started through the launcher fixture,
which passes an exact command-line text and reports the full 32-bit exit code.
Payload programs are recorder fixtures: each start appends a record (program,
raw command line, working directory) that the tests read back.
"""

import glob
import json
import os
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

WINE64 = "/usr/lib/wine/wine64"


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

    def __post_init__(self):
        self.prefix = os.environ.get("WINEPREFIX")
        if not self.prefix:
            raise RuntimeError("WINEPREFIX is not set: run the tests through scripts/test")
        self.launcher = os.path.join(self.build_dir, "fixtures", "launcher.exe")

    def close(self):
        shutil.rmtree(self.work_dir, ignore_errors=True)

    # --- the prefix -------------------------------------------------------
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
        out_path = os.path.join(self.work_dir, "wine-cmd.out")
        with open(out_path, "wb") as out:  # a file, not a pipe: Wine's helpers keep pipes open
            proc = subprocess.run([WINE64, *args], stdout=out, stderr=subprocess.STDOUT,
                                  env=env or self.base_env(), timeout=timeout)
        with open(out_path, "rb") as f:
            return proc.returncode, f.read().decode("utf-8", "replace")

    def base_env(self):
        env = dict(os.environ)
        env.setdefault("WINEDEBUG", "-all")
        # Without a display, windows cannot be made and message boxes return at
        # once; tests that want boxes pass a DISPLAY explicitly.
        env.pop("DISPLAY", None)
        return env

    def set_windows_version(self, exe_name, version):
        """Wine's per-program Windows version ("winxp", "win7", ...); None removes it."""
        key = "HKCU\\Software\\Wine\\AppDefaults\\" + exe_name
        if version is None:
            self.wine("reg", "delete", key, "/v", "Version", "/f")
        else:
            code, out = self.wine("reg", "add", key, "/v", "Version", "/t", "REG_SZ",
                                  "/d", version, "/f")
            if code != 0:
                raise RuntimeError(f"reg add failed: {out}")

    # --- running programs -----------------------------------------------------
    def run(self, program, arguments="", env=None, timeout=300, lc_all=None, display=None):
        """Starts program with the exact text `arguments` after its quoted name."""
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

    def linux_path(self, windows):
        """Maps a C:\\ or Z:\\ path that a Wine program reported back to Linux."""
        drive, rest = windows[0].upper(), windows[2:].replace("\\", "/")
        if drive == "Z":
            return rest
        if drive == "C":
            return os.path.join(self.prefix, "drive_c", rest.lstrip("/"))
        raise ValueError(windows)
