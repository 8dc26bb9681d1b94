#!/usr/bin/env python3
"""The stub's two boxes in every language of its string table, shot on the X
display and read back with OCR.

For each language the stub runs under Wine with that language (LC_ALL) twice:
once with an unknown switch (the install-failed box, code 0x57) and once as a
copy for which Wine reports Windows 2000 (the unsupported-Windows box). A box
watcher waits for the box, leaves it open and says where it and its text lie
on the screen; the screen is captured (xwd), the box is saved as a PNG, and
its text, cut out, scaled up twice and three times and framed in white, is
read by tesseract with the language's own trained data (plus English, for
the product and code names inside the text). Of the two readings, the one
closer to the string table's text counts (tesseract misreads a few words at
one scale or the other). It goes into a .txt file beside the PNG.

The character error rate (CER) of a box is the edit distance between the
string table's text (formatted as the stub formats it) and what was read,
divided by the length of the text, both with every blank and line break
removed (tesseract breaks lines where the box breaks them, and puts blanks
between the characters of scripts that have none) and in Unicode's
compatibility form (full-width brackets read as ASCII ones). In the
languages with a script of their own (Greek, Russian, Thai, Japanese, Korean
and both Chinese) only that script's characters are compared: the product
names and the code are Latin in every language and are read even when
everything else is drawn as empty squares (measured: a Chinese box of
squares read at 0.35 over its whole text, a readable Korean one at 0.31).

Used by the OCR test of the suite (box_ocr_test.py) and by scripts/screenshots:

  box_ocr.py shoot --build BUILD --source SOURCE --out DIR
      shoots every language's boxes into DIR and prints each box's CER
  box_ocr.py languages
      prints the languages, one "locale|name|id" a line
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wineground import Ground, windows_path  # noqa: E402


@dataclass(frozen=True)
class Language:
    locale: str     # LC_ALL, without ".UTF-8"
    name: str
    lang_id: int    # the string table's language id
    ocr: str        # tesseract's trained data for the language


# In the string table's order.
LANGUAGES = [
    Language("cs_CZ", "Czech", 0x0005, "ces"),
    Language("da_DK", "Danish", 0x0006, "dan"),
    Language("de_DE", "German", 0x0007, "deu"),
    Language("el_GR", "Greek", 0x0008, "ell"),
    Language("en_US", "English", 0x0009, "eng"),
    Language("es_ES", "Spanish", 0x000A, "spa"),
    Language("fi_FI", "Finnish", 0x000B, "fin"),
    Language("fr_FR", "French", 0x000C, "fra"),
    Language("it_IT", "Italian", 0x0010, "ita"),
    Language("ja_JP", "Japanese", 0x0011, "jpn"),
    Language("ko_KR", "Korean", 0x0012, "kor"),
    Language("nl_NL", "Dutch", 0x0013, "nld"),
    Language("nb_NO", "Norwegian", 0x0014, "nor"),
    Language("pl_PL", "Polish", 0x0015, "pol"),
    Language("ru_RU", "Russian", 0x0019, "rus"),
    Language("sv_SE", "Swedish", 0x001D, "swe"),
    Language("th_TH", "Thai", 0x001E, "tha"),
    Language("tr_TR", "Turkish", 0x001F, "tur"),
    Language("zh_TW", "Chinese (Traditional)", 0x0404, "chi_tra"),
    Language("pt_BR", "Portuguese (Brazil)", 0x0416, "por"),
    Language("zh_CN", "Chinese (Simplified)", 0x0804, "chi_sim"),
    Language("en_GB", "English (United Kingdom)", 0x0809, "eng"),
]

# The two boxes: the install-failed box of a run with an unknown switch, and
# the unsupported-Windows box.
INSTALL_FAILED = "install-failed"
UNSUPPORTED_WINDOWS = "unsupported-windows"
BOXES = (INSTALL_FAILED, UNSUPPORTED_WINDOWS)
FAILURE_CODE = 0x57  # what an unknown switch ends the run with

# A box whose text is read back with at most this character error rate is
# readable. Measured: the readable boxes of all 22 languages read at 0.13 at
# most, boxes whose script was drawn as empty squares at 0.94 and more.
READABLE_CER = 0.3

OLD_WINDOWS_STUB = "ZorvanSetup-on-old-windows.exe"


# --- the string table -----------------------------------------------------

def string_tables(rc_path):
    """{language id: {"IDS_...": text}} from the resource script, with the
    escapes the resource compiler knows (\\n, \\t, \\\\, "") undone."""
    with open(rc_path, encoding="utf-8") as f:
        source = f.read()
    tables = {}
    for match in re.finditer(r"^LANGUAGE\s+(0x[0-9A-Fa-f]+)\s*,\s*(0x[0-9A-Fa-f]+)\s*$"
                             r"(.*?)^END\s*$", source, re.M | re.S):
        lang_id = int(match.group(2), 16) << 10 | int(match.group(1), 16)
        strings = {}
        for name, text in re.findall(r'^\s*(IDS_\w+)\s+"((?:[^"]|"")*)"\s*$', match.group(3), re.M):
            strings[name] = (text.replace('""', '"').replace("\\n", "\n").replace("\\t", "\t")
                             .replace("\\\\", "\\"))
        tables[lang_id] = strings
    return tables


def expected_texts(tables, language):
    """{box: the text the box shows} for a language: the install-failed
    template with the code written in, as FormatMessage writes "%1!x!"."""
    table = tables[language.lang_id]
    return {
        INSTALL_FAILED: table["IDS_INSTALL_FAILED"].replace("%1!x!", f"{FAILURE_CODE:x}"),
        UNSUPPORTED_WINDOWS: table["IDS_OS_NOT_SUPPORTED"],
    }


# --- reading and comparing ------------------------------------------------

def normalized(text):
    return "".join(unicodedata.normalize("NFKC", text).split())


def own_script(text):
    """The characters of a normalized text beyond the Latin alphabets."""
    return "".join(c for c in text if ord(c) >= 0x250)


def edit_distance(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (ca != cb)))
        previous = current
    return previous[-1]


def character_error_rate(expected, read):
    expected, read = normalized(expected), normalized(read)
    if own_script(expected):
        expected, read = own_script(expected), own_script(read)
    return edit_distance(expected, read) / max(1, len(expected))


SCALES = (200, 300)  # per cent


def read_text(png, rect, language, scale):
    """Tesseract's reading of the part `rect` (left, top, right, bottom, in
    the PNG's pixels) of a PNG, scaled up and framed in white."""
    left, top, right, bottom = rect
    scaled = subprocess.run(
        ["convert", png, "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
         "-resize", f"{scale}%", "-bordercolor", "white", "-border", "20", "png:-"],
        check=True, stdout=subprocess.PIPE).stdout
    ocr_langs = language.ocr if language.ocr == "eng" else language.ocr + "+eng"
    # One thread each: the shots are read two at a time beside the Wine runs.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    return subprocess.run(["tesseract", "stdin", "stdout", "-l", ocr_langs, "--psm", "6"],
                          input=scaled, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=True, env=env).stdout.decode("utf-8", "replace").strip()


@dataclass(eq=False)
class Shot:
    language: Language
    box: str
    png: str
    shown: str            # the text the box watcher found in the box
    readings: tuple = ()  # what tesseract read from the screenshot, at each scale
    _rates: dict = field(default_factory=dict, repr=False)  # error_rate's, by text

    def error_rate(self, expected_text):
        """The CER of the reading closest to the text."""
        key = (expected_text, self.readings)
        if key not in self._rates:
            self._rates[key] = min(character_error_rate(expected_text, read)
                                   for read in self.readings)
        return self._rates[key]

    def best_reading(self, expected_text):
        return min(self.readings, key=lambda read: character_error_rate(expected_text, read))


def unreadable(shots, expected, bound=READABLE_CER):
    """The shots whose reading misses the expected text by more than the
    bound: [(shot, CER)]. `expected` maps a locale to {box: text}."""
    found = []
    for shot in shots:
        cer = shot.error_rate(expected[shot.language.locale][shot.box])
        if cer > bound:
            found.append((shot, cer))
    return found


def read_as_another_language(shots, expected):
    """The shots whose reading is closer to another language's text than to
    their own, which the bound alone lets through for near relatives
    (measured: a Norwegian box reads at 0.17 against the Danish text):
    [(shot, CER against its own text, the other locale, CER against its
    text)]. Texts that are the same but for white space (the English
    unsupported-Windows texts) cannot be told apart and are not compared."""
    found = []
    for shot in shots:
        own_text = expected[shot.language.locale][shot.box]
        own = shot.error_rate(own_text)
        others = [(shot.error_rate(texts[shot.box]), locale) for locale, texts in expected.items()
                  if normalized(texts[shot.box]) != normalized(own_text)]
        if others and min(others)[0] < own:
            cer, locale = min(others)
            found.append((shot, own, locale, cer))
    return found


# --- shooting -------------------------------------------------------------

class BoxCamera:
    """Shoots the stub's boxes on the X display in the Wine prefix of a
    Ground (WINEPREFIX by default), whose Wine desktop must be up on that
    display (a fresh prefix, or the suite's fresh-server fixture)."""

    def __init__(self, ground, stub, display):
        self.ground = ground
        self.display = display
        # Every program of the prefix on the display: the first one that a
        # Wine server starts (even reg.exe) decides whether its desktop has one.
        ground.display = display
        self.work = tempfile.mkdtemp(dir=ground.work_dir, prefix="shots-")
        self.watcher = os.path.join(ground.build_dir, "bin", "box_watcher.exe")
        self.stub = os.path.join(self.work, "ZorvanSetup.exe")
        self.old_windows_stub = os.path.join(self.work, OLD_WINDOWS_STUB)
        shutil.copy(stub, self.stub)
        shutil.copy(stub, self.old_windows_stub)
        # Wine's Windows version goes by program name.
        self.edits = ground.registry_edits()
        self.edits.set("HKCU\\Software\\Wine\\AppDefaults\\" + OLD_WINDOWS_STUB, "Version",
                       "REG_SZ", "win2k")

    def close(self):
        self.edits.restore()

    def _env(self, **extra):
        env = self.ground.base_env()
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def _start(self, args, env, name):
        with open(os.path.join(self.work, name + ".out"), "wb") as out:
            return subprocess.Popen([self.ground.loader, *args], stdout=out,
                                    stderr=subprocess.STDOUT, env=env)

    def _watch(self, report, *options):
        """A box watcher that has its own window up (so that Wine's desktop is
        running before the stub makes its first window)."""
        ready = report + ".ready"
        watcher = self._start([self.watcher, windows_path(report), "--ready", windows_path(ready),
                               *options], self._env(), os.path.basename(report))
        deadline = time.monotonic() + 60
        while not os.path.exists(ready):
            if watcher.poll() is not None:
                raise RuntimeError("the box watcher ended before it was ready")
            if time.monotonic() > deadline:
                watcher.kill()
                raise RuntimeError("the box watcher never got ready")
            time.sleep(0.05)
        return watcher

    def shoot(self, language, box, png):
        """Runs the stub in the language until its box is up, saves the box as
        `png`, presses OK: the Shot (what was read is filled in later), and
        the text's rectangle in the PNG's pixels."""
        stem = os.path.join(self.work, f"{language.locale}-{box}")
        report = stem + ".txt"
        watcher = self._watch(report, "--leave-open", "--count", "1", "--geometry")
        program = self.stub if box == INSTALL_FAILED else self.old_windows_stub
        args = [program, "-unknown-switch"] if box == INSTALL_FAILED else [program]
        stub = self._start(args, self._env(LC_ALL=language.locale + ".UTF-8"),
                           os.path.basename(stem))
        try:
            if watcher.wait(timeout=150) != 0:
                raise RuntimeError(f"no box seen for {language.locale} {box}")
            with open(report, encoding="utf-8") as f:
                fields = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
            time.sleep(0.5)  # let the box finish painting
            box_rect = [int(v) for v in fields["rect"].split(",")]
            text_rect = [int(v) for v in fields["text_rect"].split(",")]
            left, top, right, bottom = box_rect
            screen = subprocess.run(["xwd", "-root", "-silent"], check=True,
                                    stdout=subprocess.PIPE,
                                    env=dict(os.environ, DISPLAY=self.display)).stdout
            subprocess.run(["convert", "xwd:-", "-crop",
                            f"{right - left}x{bottom - top}+{left}+{top}", "+repage", png],
                           input=screen, check=True)
        finally:
            closer = self._watch(stem + "-closed.txt", "--count", "1")
            try:
                stub.wait(timeout=150)
            finally:
                closer.wait(timeout=30)
        shown = fields["text"].replace("\\r", "").replace("\\n", "\n").replace("\\\\", "\\")
        in_png = (text_rect[0] - left, text_rect[1] - top, text_rect[2] - left,
                  text_rect[3] - top)
        return Shot(language, box, png, shown), in_png


def shoot_all(ground, stub, display, out_dir, expected, languages=LANGUAGES):
    """Shoots both boxes of every language into out_dir
    (LOCALE-install-failed.png, LOCALE-unsupported-windows.png) and reads
    each back, writing the reading closest to its `expected` text (a locale
    maps to {box: text}) into a .txt file beside it: the Shots, in order.
    The readings run beside the next Wine runs."""
    os.makedirs(out_dir, exist_ok=True)
    camera = BoxCamera(ground, stub, display)
    shots = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            pending = []
            for language in languages:
                for box in BOXES:
                    png = os.path.join(out_dir, f"{language.locale}-{box}.png")
                    shot, rect = camera.shoot(language, box, png)
                    shots.append(shot)
                    pending.append((shot, [pool.submit(read_text, png, rect, language, scale)
                                           for scale in SCALES]))
            for shot, readings in pending:
                shot.readings = tuple(reading.result() for reading in readings)
                best = shot.best_reading(expected[shot.language.locale][shot.box])
                with open(os.path.splitext(shot.png)[0] + ".txt", "w", encoding="utf-8") as f:
                    f.write(best + "\n")
    finally:
        camera.close()
    return shots


def all_expected(source):
    tables = string_tables(os.path.join(source, "resources", "strings.rc"))
    return {language.locale: expected_texts(tables, language) for language in LANGUAGES}


def cer_table(shots, expected):
    lines = [f"{'language':<28} {INSTALL_FAILED:>15} {UNSUPPORTED_WINDOWS:>20}"]
    by_locale = {}
    for shot in shots:
        by_locale.setdefault(shot.language, {})[shot.box] = shot.error_rate(
            expected[shot.language.locale][shot.box])
    for language, cers in by_locale.items():
        lines.append(f"{language.name + ' ' + language.locale:<28} "
                     f"{cers.get(INSTALL_FAILED, float('nan')):>15.3f} "
                     f"{cers.get(UNSUPPORTED_WINDOWS, float('nan')):>20.3f}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    shoot = commands.add_parser("shoot")
    shoot.add_argument("--build", required=True, help="the build tree of the stub to shoot")
    shoot.add_argument("--source", required=True)
    shoot.add_argument("--out", required=True)
    shoot.add_argument("--only", nargs="*", help="locales to shoot (default: all)")
    commands.add_parser("languages")
    args = parser.parse_args()
    if args.command == "languages":
        for language in LANGUAGES:
            print(f"{language.locale}|{language.name}|0x{language.lang_id:04X}")
        return 0
    display = os.environ.get("DISPLAY")
    if not display:
        parser.error("needs an X display (DISPLAY)")
    build = os.path.abspath(args.build)
    languages = [l for l in LANGUAGES if not args.only or l.locale in args.only]
    expected = all_expected(args.source)
    ground = Ground(build)
    try:
        shots = shoot_all(ground, os.path.join(build, "bin", "ZorvanSetup.exe"), display,
                          args.out, expected, languages)
    finally:
        ground.close()
    print(f"Character error rate of what OCR read from each box (readable: at most "
          f"{READABLE_CER}):")
    print(cer_table(shots, expected))
    for shot, cer in unreadable(shots, expected):
        print(f"unreadable: {shot.language.name} ({shot.language.locale}) {shot.box}: "
              f"CER {cer:.2f}, read {shot.best_reading(expected[shot.language.locale][shot.box])!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
