#!/usr/bin/env python3
"""End-to-end tests of the install flow: the real stub, built around the
recorder payload, run under wine64."""

import argparse
import filecmp
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_network  # noqa: E402
from report_server import ReportServer  # noqa: E402
from wineground import FileEdits, Ground, windows_path  # noqa: E402

VERSION = "2.4.1591.6512"
SETUP = "ZorvanUpdaterSetup"
UPDATER = "ZorvanUpdater"
STUB_NAME = "ZorvanTestStub.exe"
TAGGED_STUB_NAME = "ZorvanTestStub-tagged.exe"

BUILD = None   # set from the command line
SOURCE = None  # the source tree, from the command line
TAG = None     # the tag of the tagged test stub, from the command line


def setUpModule():
    global GROUND, STUB, TAGGED_STUB, XP_SEARCH_STUB, XP_SEARCH_STUB_WITHOUT_PRELOAD, PAYLOAD
    global XP_SEARCH_STUB_WITH_INERT_DEFAULT_DIRS
    GROUND = Ground(BUILD)
    STUB = os.path.join(BUILD, "fixtures", STUB_NAME)
    TAGGED_STUB = os.path.join(BUILD, "fixtures", TAGGED_STUB_NAME)
    XP_SEARCH_STUB = os.path.join(BUILD, "fixtures", "ZorvanTestStubXpDllSearch.exe")
    XP_SEARCH_STUB_WITHOUT_PRELOAD = os.path.join(BUILD, "fixtures",
                                                  "ZorvanTestStubXpDllSearchNoPreload.exe")
    XP_SEARCH_STUB_WITH_INERT_DEFAULT_DIRS = os.path.join(
        BUILD, "fixtures", "ZorvanTestStubXpDllSearchInertDefaultDirs.exe")
    PAYLOAD = os.path.join(BUILD, "recorder_payload")


def tearDownModule():
    GROUND.close()


def parameters(record, key="command_line"):
    """What follows the quoted program path in a recorded command line."""
    line = record[key]
    assert line.startswith('"'), line
    end = line.index('"', 1)
    rest = line[end + 1:]
    return rest[1:] if rest.startswith(" ") else rest


def split_arguments(text, shell):
    """The arguments of a parameter text as the programs that the stub starts
    read them: blanks and tabs separate outside double quotes; 2n backslashes
    before a quote give n and the quote groups, 2n + 1 give n and a literal
    quote; other backslashes are literal. Quotes that follow one another part
    the two readers: the C runtime (shell false) reads "" inside quotes as a
    quote and stays inside; CommandLineToArgvW (shell true) counts a run of
    quotes up, gives a quote for every third and leaves quoting at two or
    three."""
    args, i = [], 0
    while True:
        while i < len(text) and text[i] in " \t":
            i += 1
        if i >= len(text):
            return args
        arg, quoted, count = "", False, 0

        def run_of_quotes(i, arg, count):
            while i < len(text) and text[i] == '"':
                count += 1
                if count == 3:
                    arg, count = arg + '"', 0
                i += 1
            return i, arg, 0 if count == 2 else count

        while i < len(text):
            c = text[i]
            if c == "\\":
                n = len(text[i:]) - len(text[i:].lstrip("\\"))
                i += n
                if i < len(text) and text[i] == '"':
                    arg += "\\" * (n // 2)
                    if n % 2:
                        arg += '"'
                        i += 1
                        if shell:
                            i, arg, count = run_of_quotes(i, arg, count)
                else:
                    arg += "\\" * n
            elif c == '"':
                i += 1
                if shell:
                    i, arg, count = run_of_quotes(i, arg, count + 1)
                elif quoted and i < len(text) and text[i] == '"':
                    arg += '"'
                    i += 1
                else:
                    quoted = not quoted
            elif c in " \t" and not (count if shell else quoted):
                break
            else:
                arg += c
                i += 1
        args.append(arg)


def received_arguments(record):
    """The arguments a started program reads from its parameters, in UTF-16 and,
    as a program that reads its line in the ANSI code page does, from the
    bytes that the system converted it to (decoded here for comparison). Each
    view by both readers, which must agree."""
    views = []
    ansi = parameters(record, "command_line_ansi").encode("latin-1").decode(f"cp{record['acp']}")
    for text in (parameters(record), ansi):
        c_runtime, shell = split_arguments(text, False), split_arguments(text, True)
        assert c_runtime == shell, (text, c_runtime, shell)
        views.append(c_runtime)
    return views


class InstallFlowEndToEnd(unittest.TestCase):
    def run_stub(self, arguments="", **kwargs):
        return GROUND.run(STUB, arguments, **kwargs)

    def scratch_of(self, run):
        self.assertTrue(run.records, "no payload program was started")
        return GROUND.linux_path(run.records[0]["cwd"])

    def test_successful_run_extracts_every_file_and_starts_both_programs_in_the_folder(self):
        run = self.run_stub("-minimum_ui -tag=brand=ABCD")
        self.assertEqual(0, run.exit_code, run.output)
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        folder = self.scratch_of(run)
        self.assertEqual([folder], run.new_scratch_folders, "the folder is kept on success")
        self.assertRegex(os.path.basename(folder), r"^zup[0-9a-f]+$")
        # The folder's access list admits only the user, SYSTEM and the
        # administrators: Wine keeps no access lists, it turns the list a
        # folder is made with into the Unix mode, where other users get
        # nothing (0750; inherited rights would give 0755).
        mode = os.stat(folder).st_mode
        self.assertEqual(0, mode & 0o007, f"others may enter the scratch folder: {oct(mode)}")
        for r in run.records:
            self.assertEqual(folder, GROUND.linux_path(r["cwd"]))
        self.assertTrue(run.records[0]["path"].endswith(f"\\{VERSION}\\{SETUP}.exe"))
        self.assertTrue(run.records[1]["path"].endswith(f"\\zup{folder.split('zup')[-1]}\\{UPDATER}.exe"))
        self.assertEqual("-install -extra brand=ABCD", parameters(run.records[0]))
        self.assertEqual(f'-trampoline -t "{run.records[0]["cwd"]}" -extra brand=ABCD -minimum_ui',
                         parameters(run.records[1]))

        # Every payload file comes out byte for byte, nested folders and the
        # empty file included, and nothing else is written.
        expected, actual = [], []
        for root, _, files in os.walk(PAYLOAD):
            expected += [os.path.relpath(os.path.join(root, f), PAYLOAD) for f in files]
        for root, _, files in os.walk(folder):
            actual += [os.path.relpath(os.path.join(root, f), folder) for f in files]
        self.assertEqual(sorted(expected), sorted(actual))
        for rel in expected:
            self.assertTrue(filecmp.cmp(os.path.join(PAYLOAD, rel), os.path.join(folder, rel),
                                        shallow=False), rel)
        self.assertEqual(0, os.path.getsize(os.path.join(folder, VERSION, "empty.dat")))
        with open(os.path.join(folder, VERSION, "big.bin"), "rb") as f:
            self.assertEqual(256, len(set(f.read())), "the binary holds every byte value")

    def test_command_lines_given_to_the_programs(self):
        cases = [
            # arguments, inner setup parameters, follow-up parameters (None: not started)
            ("-au", "-install -silent  ", None),
            ("-au -hidden -tag=brand=ABCD", "-install -silent  ", None),
            ("", "-install", '-trampoline -t "{D}"'),
            ("-hidden -tag=brand=ABCD", "-install -hidden -extra brand=ABCD",
             '-trampoline -t "{D}" -extra brand=ABCD -hidden'),
            ("-hidden", "-install -hidden", '-trampoline -t "{D}" -hidden'),
            ("-minimum_ui -hidden", "-install -hidden", '-trampoline -t "{D}" -hidden'),
            ('-TAG="brand=ABCD lang=en"', '-install -extra "brand=ABCD lang=en"',
             '-trampoline -t "{D}" -extra "brand=ABCD lang=en"'),
            ("-tag={ESC}brand%3DABCD%26x%3D1", "-install -extra brand=ABCD&x=1",
             '-trampoline -t "{D}" -extra brand=ABCD&x=1'),
            # One argument already, decoded: as it is, not quoted once more.
            ("-tag={ESC}%22a%20b%22", '-install -extra "a b"', '-trampoline -t "{D}" -extra "a b"'),
            # A tab would split it: quoted.
            ("-tag=brand=A\t-silent", '-install -extra "brand=A\t-silent"',
             '-trampoline -t "{D}" -extra "brand=A\t-silent"'),
        ]
        for arguments, setup_line, follow_up in cases:
            with self.subTest(arguments=arguments):
                run = self.run_stub(arguments)
                self.assertEqual(0, run.exit_code, run.output)
                self.assertEqual(setup_line, parameters(run.started(SETUP)[0]))
                # Read alike from the line in UTF-16 and in the ANSI code page.
                wide, ansi = received_arguments(run.started(SETUP)[0])
                self.assertEqual(wide, ansi)
                updater = run.started(UPDATER)
                if follow_up is None:
                    self.assertEqual([], updater)
                else:
                    folder = run.records[0]["cwd"]
                    self.assertEqual(follow_up.replace("{D}", folder), parameters(updater[0]))
                self.assertEqual(1, len(run.new_scratch_folders), "the folder is kept")

    def test_a_tag_that_the_ansi_code_page_would_split_otherwise_is_dropped(self):
        # Programs that read their line in the ANSI code page get it converted
        # with best fit; the recorder writes down both views. A tag in which
        # that conversion makes a quote or blank, or a backslash before a
        # quote, is not passed on; elsewhere the same tag is. C.UTF-8 gives
        # Wine code page 1252 and hands the arguments over whole; ja_JP.UTF-8
        # gives 932.
        cases = [
            # LC_ALL, arguments, inner setup parameters, ANSI code page
            ("C.UTF-8", '-tag="brand=FW x\uff02 -evil"', "-install", 1252),
            ("C.UTF-8", "-tag=brand=IDEO\u3000-evil", "-install", 1252),
            ("C.UTF-8", "-tag=brand=ZH_\u4e2d", "-install -extra brand=ZH_\u4e2d", 1252),
            ("ja_JP.UTF-8", "-tag={ESC}brand%3DYEN%A5%22%20-evil", "-install", 932),
            ("en_US.UTF-8", "-tag={ESC}brand%3DYEN%A5%22%20-evil",
             '-install -extra "brand=YEN\u00a5\\" -evil"', 1252),
            # A backslash that no quote follows splits nothing: the yen sign
            # goes on in 932 too.
            ("ja_JP.UTF-8", "-tag={ESC}price%3D%A5100", "-install -extra price=\u00a5100", 932),
        ]
        for locale, arguments, setup_line, code_page in cases:
            with self.subTest(locale=locale, arguments=arguments):
                run = self.run_stub(arguments, lc_all=locale)
                self.assertEqual(0, run.exit_code, run.output)
                setup = run.started(SETUP)[0]
                self.assertEqual(code_page, setup["acp"])
                self.assertEqual(setup_line, parameters(setup))
                wide, ansi = received_arguments(setup)
                # Letters that the code page lacks become '?' and the yen sign
                # a backslash in 932: nothing splits otherwise.
                cp = f"cp{code_page}"
                best_fit = {ord("\u00a5"): "\\"} if code_page == 932 else {}
                self.assertEqual([a.translate(best_fit).encode(cp, "replace").decode(cp)
                                  for a in wide], ansi)

    def test_exit_codes_of_the_programs_decide_the_run(self):
        cases = [
            # environment, stub exit code, follow-up started, folder kept
            ({f"ZORVAN_EXIT_{SETUP}": "0x80420061"}, 0x80420061, False, False),
            ({f"ZORVAN_EXIT_{SETUP}": "1"}, 0, True, True),
            ({f"ZORVAN_EXIT_{UPDATER}": "-5"}, 0xFFFFFFFB, True, False),
            ({f"ZORVAN_EXIT_{UPDATER}": "0x800704C7"}, 0x800704C7, True, False),
            ({f"ZORVAN_EXIT_{UPDATER}": "7"}, 0, True, True),
        ]
        for env, code, follow_up, kept in cases:
            with self.subTest(env=env):
                run = self.run_stub("-minimum_ui", env=env)
                self.assertEqual(code, run.exit_code, run.output)
                self.assertEqual(follow_up, bool(run.started(UPDATER)))
                folder = self.scratch_of(run)
                self.assertEqual(kept, os.path.isdir(folder))

    def test_runs_that_fail_before_any_program_starts(self):
        cases = [
            # arguments, exit code; no folder may be left behind
            ("-foo", 87),
            ("-hidden -foo", 87),
            ("-Hidden", 87),
            ('"-hidden"', 87),
            ("-hidden\t-au", 87),
            ("-tag=" + "x" * 2070, 13),
            ("-hidden -tag=" + "x" * 3000, 13),
        ]
        for arguments, code in cases:
            with self.subTest(arguments=arguments[:40]):
                run = self.run_stub(arguments)
                self.assertEqual(code, run.exit_code, run.output)
                self.assertEqual([], run.records)
                self.assertEqual([], run.new_scratch_folders)

    def test_only_supported_windows_versions_run(self):
        cases = [("win2k", False), ("winxp", True), ("win2003", False), ("vista", True),
                 ("win7", True), ("win8", False)]
        try:
            for version, supported in cases:
                with self.subTest(version=version):
                    GROUND.set_windows_version(STUB_NAME, version)
                    run = self.run_stub("-hidden -au")
                    if supported:
                        self.assertEqual(0, run.exit_code, run.output)
                        self.assertEqual([SETUP], [r["program"] for r in run.records])
                    else:
                        self.assertEqual(0x80420062, run.exit_code, run.output)
                        self.assertEqual([], run.records)
                        self.assertEqual([], run.new_scratch_folders)
        finally:
            GROUND.set_windows_version(STUB_NAME, None)

    def test_follow_up_run_that_outlasts_its_minute_ends_with_a_time_out(self):
        # The updater runs far longer than its minute; the stub ends with
        # 1460 while it still runs, and does not stop it.
        run = self.run_stub("-minimum_ui", env={f"ZORVAN_DELAY_{UPDATER}": "300000"})
        self.assertEqual(1460, run.exit_code, run.output)
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        self.assertGreaterEqual(run.seconds, 60, "the time-out is one minute")
        self.assertLess(run.seconds, 300, "the stub does not wait for the program to end")


# --- The failure ping, as the report server on 127.0.0.1:80 sees it ---------

PING_KEYS = ["ci_app", "v", "old_v", "hl", "gl", "brand", "userid", "ec"]
USER_AGENT = f"Zorvan Updater/{VERSION};winhttp"
USER_ID = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")

WINE_APP_DEFAULTS = "HKCU\\Software\\Wine\\AppDefaults\\"
UPDATER_KEY = "HKLM\\Software\\Zorvan\\Zorvan Updater"
DEVELOPER_KEY = "HKLM\\Software\\Zorvan\\RezaruDur"
CONNECTIONS = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections"
START_MENU_INTERNET = "HKCU\\Software\\Clients\\StartMenuInternet"
USER_SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"


def ie_settings(flags, proxy=b""):
    """DefaultConnectionSettings as WinHTTP reads it: 0x46, a counter, the
    flags (1 direct, 2 proxy, 4 script URL, 8 auto-detect), then the proxy,
    bypass and script URL, each a byte count and its bytes."""
    text = lambda b: struct.pack("<I", len(b)) + b
    return (struct.pack("<III", 0x46, 7, flags) + text(proxy) + text(b"") + text(b"")
            + bytes(32))


def winhttp_settings(proxy):
    """WinHttpSettings, WinHTTP's default configuration: 0x18, 0, the flags
    (2: a named proxy), then the proxy and the bypass list."""
    text = lambda b: struct.pack("<I", len(b)) + b
    return struct.pack("<III", 0x18, 0, 2) + text(proxy) + text(b"")


class PingTestCase(unittest.TestCase):
    """A report server on 127.0.0.1:80 for each test (every path answers 404
    until the test sets it), and the registry values and files a test writes
    into the shared prefix, put back afterwards."""

    def setUp(self):
        self.server = ReportServer()
        self.addCleanup(self.server.stop)
        self.registry = GROUND.registry_edits()
        self.addCleanup(self.registry.restore)
        self.files = FileEdits()
        self.addCleanup(self.files.restore)

    def run_stub(self, arguments="", stub=None, **kwargs):
        return GROUND.run(stub or STUB, arguments, **kwargs)

    def set_windows_version(self, exe_name, version):
        self.registry.set(WINE_APP_DEFAULTS + exe_name, "Version", "REG_SZ", version)

    def pings(self):
        return [r for r in self.server.requests() if r.path.endswith("/install")]

    def only_ping(self):
        pings = self.pings()
        self.assertEqual(1, len(pings), [p.target for p in pings])
        return pings[0]

    def assertPing(self, request, error_code, brand, country):
        """One ping's URL and headers, key by key."""
        self.assertEqual("GET", request.method)
        self.assertEqual("/install", request.path)
        self.assertEqual(PING_KEYS, [k for k, _ in request.query], request.target)
        values = dict(request.query)
        self.assertEqual("ZorvanUpdater", values["ci_app"])
        self.assertEqual(VERSION, values["v"])
        self.assertEqual("", values["old_v"])
        self.assertEqual("", values["hl"])
        self.assertEqual(country, values["gl"])
        self.assertEqual(brand, values["brand"])
        self.assertRegex(values["userid"], USER_ID)
        self.assertEqual(str(error_code), values["ec"], "the code as an unsigned decimal")
        self.assertEqual(USER_AGENT, request.headers.get("User-Agent"))
        self.assertEqual("127.0.0.1", request.headers.get("Host"))
        return values["userid"]


class FailurePingEndToEnd(PingTestCase):
    def test_each_kind_of_failure_sends_one_ping_with_its_url(self):
        self.server.answer("/install", 200)
        tag_brand = re.match(r"brand=(\w*)", TAG).group(1)
        self.assertTrue(tag_brand, "the tagged stub's tag carries a brand")
        setup_exit = {f"ZORVAN_EXIT_{SETUP}": "0x80420061"}
        cases = [
            # what, stub, arguments, environment, Windows version, LC_ALL,
            # exit code, brand, country
            ("a bad switch: the brand of the stub's own line", STUB, "-tag=brand=SW_1 -foo",
             {}, None, "en_US.UTF-8", 87, "SW_1", "us"),
            ("a bad switch: the stub's own line, never escape-decoded", STUB,
             "-tag={ESC}brand%3DESC7 -foo", {}, None, "en_US.UTF-8", 87, "", "us"),
            ("an unsupported Windows", STUB, "-hidden -tag=brand=OLD_9", {}, "win2k",
             "en_GB.UTF-8", 0x80420062, "OLD_9", "gb"),
            ("a negative inner-setup code: the brand of the inner setup's line", STUB,
             "-tag={ESC}brand%3DESC7", setup_exit, None, "en_GB.UTF-8", 0x80420061, "ESC7",
             "gb"),
            ("a follow-up failure", STUB, "-minimum_ui -tag=brand=FUP",
             {f"ZORVAN_EXIT_{UPDATER}": "-5"}, None, "en_US.UTF-8", 0xFFFFFFFB, "FUP", "us"),
            ("an image tag before the inner setup's line exists", TAGGED_STUB, "", {},
             "win2k", "en_US.UTF-8", 0x80420062, "", "us"),
            ("an image tag in the inner setup's line", TAGGED_STUB, "", setup_exit, None,
             "en_US.UTF-8", 0x80420061, tag_brand, "us"),
        ]
        user_ids = []
        for what, stub, arguments, env, version, locale, code, brand, country in cases:
            with self.subTest(what):
                before = len(self.pings())
                if version:
                    self.set_windows_version(os.path.basename(stub), version)
                try:
                    run = self.run_stub(arguments, stub=stub, env=env, lc_all=locale)
                finally:
                    if version:
                        self.registry.restore()
                self.assertEqual(code, run.exit_code, run.output)
                pings = self.pings()[before:]
                self.assertEqual(1, len(pings), [p.target for p in pings])
                user_ids.append(self.assertPing(pings[0], code, brand, country))
        self.assertEqual(len(user_ids), len(set(user_ids)), "a fresh user id for every ping")

    def test_an_image_tag_reaches_the_inner_setup_and_the_ping_whole(self):
        # Copies of the signed test stub tagged as a download page would tag
        # them: the tag, {ESC}-decoded, is one argument of the inner setup's
        # line, and the ping takes the brand from it.
        sys.path.insert(0, os.path.join(SOURCE, "tools"))
        import tag_tool
        with open(os.path.join(BUILD, "tests", "signing", "ZorvanTestStub-signed.exe"), "rb") as f:
            signed = f.read()
        self.server.answer("/install", 200)
        cases = [
            # tag, the inner setup's parameters, the arguments it reads, brand;
            # in code page 1252 (en_US.UTF-8) unless a fifth item names the
            # locale and the ping's country
            (b"{ESC}appname%3DZorvan%20Updater%26brand%3DABCD",
             '-install -extra "appname=Zorvan Updater&brand=ABCD"',
             ["-install", "-extra", "appname=Zorvan Updater&brand=ABCD"], "ABCD"),
            (b"{ESC}brand%3DAB%2541", "-install -extra brand=AB%41",  # decoded once
             ["-install", "-extra", "brand=AB%41"], "AB"),
            (b'brand=Q_1 x="y"', '-install -extra "brand=Q_1 x=\\"y\\""',
             ["-install", "-extra", 'brand=Q_1 x="y"'], "Q_1"),
            # One argument already: as written, read without its quotes.
            (b'"brand=Q_2 lang=en"', '-install -extra "brand=Q_2 lang=en"',
             ["-install", "-extra", "brand=Q_2 lang=en"], "Q_2"),
            (b"{ESC}%22brand%3DQ_3%20b%22", '-install -extra "brand=Q_3 b"',
             ["-install", "-extra", "brand=Q_3 b"], "Q_3"),
            # The yen sign: a letter in 1252, the backslash's byte in 932, where
            # the tag would split for a program that reads its line in it.
            (b"{ESC}brand%3DYEN%A5%22%20-evil", '-install -extra "brand=YEN\u00a5\\" -evil"',
             ["-install", "-extra", 'brand=YEN\u00a5" -evil'], "YEN"),
            (b"{ESC}brand%3DYEN%A5%22%20-evil", "-install", ["-install"], "",
             ("ja_JP.UTF-8", "jp")),
        ]
        folder = tempfile.mkdtemp(dir=GROUND.work_dir, prefix="tagged-")
        self.addCleanup(shutil.rmtree, folder, True)
        for tag, setup_line, arguments, brand, *where in cases:
            locale, country = where[0] if where else ("en_US.UTF-8", "us")
            with self.subTest(tag=tag, locale=locale):
                stub = os.path.join(folder, "ZorvanTestStub-whole.exe")
                with open(stub, "wb") as f:
                    f.write(tag_tool.write_tag(signed, tag))
                before = len(self.pings())
                run = self.run_stub("", stub=stub, env={f"ZORVAN_EXIT_{SETUP}": "0x80420061"},
                                    lc_all=locale)
                self.assertEqual(0x80420061, run.exit_code, run.output)
                setup = run.started(SETUP)[0]
                self.assertEqual(setup_line, parameters(setup))
                # The same arguments for a program that reads its line in
                # UTF-16 and one that reads it in the ANSI code page.
                self.assertEqual([arguments, arguments], received_arguments(setup))
                pings = self.pings()[before:]
                self.assertEqual(1, len(pings), [p.target for p in pings])
                self.assertPing(pings[0], 0x80420061, brand, country)

    def test_report_path_follows_home_path(self):
        cases = [
            # home_path (None: no value), path of the ping
            (None, "/install"),
            ("", "/install"),
            ("inst/x", "/inst/x/install"),
            ("inst/x/", "/inst/x/install"),
            ("/x", "//x/install"),
        ]
        for home_path, path in cases:
            with self.subTest(home_path=home_path):
                if home_path is None:
                    self.registry.delete(UPDATER_KEY, "home_path")
                else:
                    self.registry.set(UPDATER_KEY, "home_path", "REG_SZ", home_path)
                before = len(self.server.requests())
                run = self.run_stub("-hidden -foo", lc_all="en_US.UTF-8")
                self.assertEqual(87, run.exit_code, run.output)
                sent = self.server.requests()[before:]
                self.assertEqual([path], [r.path for r in sent])
                self.assertEqual(PING_KEYS, [k for k, _ in sent[0].query])
        self.registry.restore()

    def test_successful_runs_send_nothing(self):
        for arguments in ("-minimum_ui -tag=brand=OK_1", "-au"):
            with self.subTest(arguments=arguments):
                run = self.run_stub(arguments)
                for folder in run.new_scratch_folders:  # kept for the updater
                    self.addCleanup(shutil.rmtree, folder, True)
                self.assertEqual(0, run.exit_code, run.output)
                self.assertEqual([], self.server.requests())

    def test_proxy_walk_sends_one_request_per_distinct_configuration(self):
        # Under Wine every attempt goes direct (a proxy set on a request is
        # ignored), so the server sees each configuration the walk tries.
        # Wine's own Internet Explorer answer is automatic detection alone,
        # the same as the WPAD fall-back, and its WinHTTP default is direct:
        # on a fresh prefix only the fall-back is tried.
        def developer_key():
            self.registry.set(DEVELOPER_KEY, "ProxyHost", "REG_SZ", "dev-proxy.test")
            self.registry.set(DEVELOPER_KEY, "ProxyPort", "REG_DWORD", 8080)

        def ie_named_proxy():
            self.registry.set("HKCU\\" + CONNECTIONS, "DefaultConnectionSettings",
                              "REG_BINARY", ie_settings(1 | 2, b"ie-proxy.test:3128"))

        def ie_direct():
            self.registry.set("HKCU\\" + CONNECTIONS, "DefaultConnectionSettings",
                              "REG_BINARY", ie_settings(1))

        def ie_auto_detect():
            self.registry.set("HKCU\\" + CONNECTIONS, "DefaultConnectionSettings",
                              "REG_BINARY", ie_settings(1 | 8))

        def firefox_default_browser():
            self.registry.set(START_MENU_INTERNET, None, "REG_SZ", "FIREFOX.EXE")
            firefox = os.path.join(GROUND.app_data(), "Mozilla", "Firefox")
            self.files.write(os.path.join(firefox, "profiles.ini"),
                             "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=e2e\n"
                             "IsRelative=1\nPath=Profiles/zorvan.e2e\nDefault=1\n")
            self.files.write(os.path.join(firefox, "Profiles", "zorvan.e2e", "prefs.js"),
                             'user_pref("network.proxy.type", 1);\n'
                             'user_pref("network.proxy.http", "ff-proxy.test");\n'
                             'user_pref("network.proxy.http_port", 3128);\n')

        def winhttp_named_default():
            self.registry.set("HKLM\\" + CONNECTIONS, "WinHttpSettings", "REG_BINARY",
                              winhttp_settings(b"wh-proxy.test:8080"))

        everything = [developer_key, firefox_default_browser, ie_named_proxy,
                      winhttp_named_default]
        cases = [
            # what, settings, status of the server, requests it receives
            ("the prefix as Wine made it", [], 502, 1),
            ("IE: automatic detection alone, as the fall-back", [ie_auto_detect], 502, 1),
            ("IE: direct, no proxy", [ie_direct], 502, 2),
            ("the developer key", [developer_key], 502, 2),
            ("IE with a named proxy", [ie_named_proxy], 502, 2),
            ("Firefox as the default browser", [firefox_default_browser], 502, 2),
            ("a named WinHTTP default", [winhttp_named_default], 502, 2),
            ("all four", everything, 502, 5),
            ("all four, the first answers 404", everything, 404, 1),
            ("all four, the first answers 200", everything, 200, 1),
        ]
        for what, settings, status, expected in cases:
            with self.subTest(what):
                try:
                    for setting in settings:
                        setting()
                    self.server.answer("/install", status)
                    before = len(self.pings())
                    run = self.run_stub("-hidden -foo")
                    self.assertEqual(87, run.exit_code, "the run's code, whatever the ping got")
                    pings = self.pings()[before:]
                    self.assertEqual(expected, len(pings), [p.target for p in pings])
                    # One logical request: the same URL every time.
                    self.assertEqual(1, len({p.target for p in pings}))
                finally:
                    self.registry.restore()
                    self.files.restore()

    def test_exit_code_stays_the_runs_whatever_the_report_server_does(self):
        cases = [
            ("-foo", 87),
            ("-minimum_ui", 0xFFFFFFFB),  # the follow-up run fails
        ]
        env = {f"ZORVAN_EXIT_{UPDATER}": "-5"}
        # The server stalls: it reads the request and never answers.
        self.server.stall("/install")
        for arguments, code in cases:
            with self.subTest(server="stalled", arguments=arguments):
                before = len(self.pings())
                run = self.run_stub(arguments, env=env)
                self.assertEqual(code, run.exit_code, run.output)
                self.assertEqual(1, len(self.pings()) - before, "the ping reached the server")
        # No server at all: the connection is refused.
        self.server.stop()
        with socket.socket() as probe:
            self.assertNotEqual(0, probe.connect_ex(("127.0.0.1", 80)))
        for arguments, code in cases:
            with self.subTest(server="absent", arguments=arguments):
                run = self.run_stub(arguments, env=env)
                self.assertEqual(code, run.exit_code, run.output)


class BoxWatching:
    """On the X display: a box watcher in the prefix of `ground` that reports
    the boxes it sees. The Wine desktop of that prefix must be made with the
    display, and the tests after these must get one made without it again,
    so the prefix's Wine server is restarted before and after the class."""

    ground = None  # the Ground whose prefix the boxes appear in (default GROUND)

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ.get("DISPLAY")
        if not cls.display:
            raise AssertionError("needs an X display: scripts/test starts Xvfb and exports DISPLAY")
        cls.box_ground().restart_server()
        cls.box_ground().display = cls.display

    @classmethod
    def tearDownClass(cls):
        cls.box_ground().display = None
        cls.box_ground().restart_server()

    @classmethod
    def box_ground(cls):
        return cls.ground or GROUND

    def watch(self, report, *options):
        """Starts a box watcher that has its own window up, as the desktop must
        be running before the stub makes its first window."""
        ground = self.box_ground()
        ready = report + ".ready"
        watcher = ground.start(os.path.join(ground.build_dir, "bin", "box_watcher.exe"),
                               windows_path(report), "--ready", windows_path(ready), *options,
                               display=self.display)
        deadline = time.monotonic() + 60
        while not os.path.exists(ready):
            self.assertIsNone(watcher.poll(), "the box watcher ended before it was ready")
            self.assertLess(time.monotonic(), deadline, "the box watcher never got ready")
            time.sleep(0.05)
        return watcher

    def run_with_box(self, stub, arguments, env=None, lc_all="en_US.UTF-8", windows_env=None):
        """Runs the stub on the display while a watcher presses OK on its box:
        (the run, [the boxes seen, each a dict of the watcher's fields])."""
        report = os.path.join(tempfile.mkdtemp(dir=GROUND.work_dir, prefix="boxes-"), "boxes.txt")
        watcher = self.watch(report, "--count", "1")
        try:
            run = self.box_ground().run(stub, arguments, env=env, display=self.display,
                                        lc_all=lc_all, windows_env=windows_env)
        finally:
            # The stub waits in its box until OK is pressed, and the watcher
            # writes a box down before it presses OK: once the run has ended,
            # a watcher still waiting has no box left to see.
            try:
                watcher.wait(timeout=2)
            except subprocess.TimeoutExpired:
                watcher.kill()
                watcher.wait()
        boxes = []
        if os.path.exists(report):
            with open(report, encoding="utf-8") as f:
                for block in f.read().split("box\n")[1:]:
                    boxes.append(dict(line.split("=", 1) for line in block.splitlines()
                                      if "=" in line))
        return run, boxes


def english_texts():
    """The install-failed and unsupported-Windows texts of the English (US)
    string table, as the box watcher writes them (a line feed as \\n)."""
    with open(os.path.join(SOURCE, "resources", "strings.rc"), encoding="utf-8") as f:
        table = f.read().split("LANGUAGE 0x09, 0x00", 1)[1].split("END", 1)[0]
    texts = dict(re.findall(r'^\s*(IDS_\w+) "(.*)"$', table, re.M))
    return texts["IDS_INSTALL_FAILED"], texts["IDS_OS_NOT_SUPPORTED"]


class PingAfterTheBoxEndToEnd(BoxWatching, PingTestCase):
    """On the X display: the ping of a run that shows its box goes out only
    once the box has closed. A first box watcher reports the box and leaves
    it open while the test looks at the server; a second one presses OK."""

    def test_ping_goes_out_only_after_the_box_has_closed(self):
        self.server.answer("/install", 200)
        cases = [
            # what, arguments, environment, exit code, brand
            ("a bad switch", "-tag=brand=BOX_1 -foo", {}, 87, "BOX_1"),
            ("a follow-up failure, after the scratch folder", "-minimum_ui -tag=brand=BOX_2",
             {f"ZORVAN_EXIT_{UPDATER}": "-5"}, 0xFFFFFFFB, "BOX_2"),
        ]
        for what, arguments, env, code, brand in cases:
            with self.subTest(what):
                before = len(self.server.requests())
                work = tempfile.mkdtemp(dir=GROUND.work_dir, prefix="box-")
                self.addCleanup(shutil.rmtree, work, True)
                temp = os.path.join(work, "temp")
                os.mkdir(temp)
                report = os.path.join(work, "open.txt")
                holder = self.watch(report, "--leave-open", "--count", "1",
                                    "--absent", windows_path(temp) + "\\zup")
                result = {}
                stub = threading.Thread(target=lambda: result.update(run=self.run_stub(
                    arguments, env=env, display=self.display, lc_all="en_US.UTF-8",
                    windows_env={"TMP": windows_path(temp), "TEMP": windows_path(temp)})))
                stub.start()
                try:
                    self.assertEqual(0, holder.wait(timeout=150), "the box watcher saw no box")
                    with open(report) as f:
                        box = f.read()
                    self.assertIn("text=", box)
                    self.assertIn("absent=yes", box, "the scratch folder is gone before the box")
                    # The box stays open: the stub waits in it, and nothing has
                    # been sent, not even after a while.
                    for _ in range(2):
                        self.assertTrue(stub.is_alive(), "the stub ended with its box open")
                        self.assertEqual(before, len(self.server.requests()),
                                         "sent while the box was open")
                        time.sleep(1.5)
                finally:
                    closer = self.watch(os.path.join(work, "closed.txt"), "--count", "1")
                    stub.join(timeout=240)
                    closer.wait(timeout=120)
                self.assertFalse(stub.is_alive())
                run = result["run"]
                self.assertEqual(code, run.exit_code, run.output)
                pings = self.server.requests()[before:]
                self.assertEqual(1, len(pings), [p.target for p in pings])
                self.assertPing(pings[0], code, brand, "us")
                if run.records:  # the scratch folder was made in the test's folder
                    self.assertEqual(temp, os.path.dirname(GROUND.linux_path(run.records[0]["cwd"])))


class WindowsVersionsEndToEnd(BoxWatching, PingTestCase):
    """The stub under each Windows version it names, as Wine reports them to
    it: on XP, Vista and 7 it installs, and a failed run shows its box and
    pings; on every other version it shows the unsupported-Windows box, even
    when quiet, ends with 0x80420062 and pings once."""

    SUPPORTED = ("winxp", "vista", "win7")
    UNSUPPORTED = ("win2k", "win2003", "win8", "win10")
    STUB_COPY = "ZorvanTestStub-versions.exe"

    def setUp(self):
        super().setUp()
        self.server.answer("/install", 200)
        # A copy under a name of its own, so that the version setting (which
        # Wine keys by program name) touches no other test's stub.
        folder = tempfile.mkdtemp(dir=GROUND.work_dir, prefix="versions-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.stub = os.path.join(folder, self.STUB_COPY)
        shutil.copy(STUB, self.stub)
        self.install_failed, self.unsupported = english_texts()

    def ground_registry(self):
        return self.registry

    def set_version(self, version):
        self.ground_registry().set(WINE_APP_DEFAULTS + self.STUB_COPY, "Version", "REG_SZ",
                                   version)

    def check_supported(self, version):
        self.set_version(version)
        before = len(self.pings())
        run, boxes = self.run_with_box(self.stub, "-minimum_ui -tag=brand=V_OK")
        for folder in run.new_scratch_folders:  # kept for the updater
            self.addCleanup(shutil.rmtree, folder, True)
        self.assertEqual(0, run.exit_code, run.output)
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        self.assertEqual("-install -extra brand=V_OK", parameters(run.records[0]))
        self.assertEqual([], boxes)
        self.assertEqual(before, len(self.pings()), "a successful run sends nothing")

        brand = "V_" + version.upper()
        run, boxes = self.run_with_box(self.stub, f"-tag=brand={brand} -foo")
        self.assertEqual(87, run.exit_code, run.output)
        self.assertEqual([], run.new_scratch_folders)
        self.assertEqual(1, len(boxes), boxes)
        self.assertEqual("Zorvan Updater", boxes[0]["caption"])
        # FormatMessage writes each line break of the template as CR LF.
        self.assertEqual(self.install_failed.replace("%1!x!", "57").replace("\\n", "\\r\\n"),
                         boxes[0]["text"])
        pings = self.pings()[before:]
        self.assertEqual(1, len(pings), [p.target for p in pings])
        self.assertPing(pings[0], 87, brand, "us")

    def check_unsupported(self, version):
        self.set_version(version)
        for arguments in ("-tag=brand=OLD", "-hidden -tag=brand=OLD"):
            with self.subTest(arguments=arguments):
                before = len(self.pings())
                run, boxes = self.run_with_box(self.stub, arguments)
                self.assertEqual(0x80420062, run.exit_code, run.output)
                self.assertEqual([], run.records)
                self.assertEqual([], run.new_scratch_folders)
                self.assertEqual(1, len(boxes), boxes)
                self.assertEqual("Zorvan Updater", boxes[0]["caption"])
                self.assertEqual(self.unsupported, boxes[0]["text"])
                self.assertEqual("yes", boxes[0]["icon"])
                pings = self.pings()[before:]
                self.assertEqual(1, len(pings), [p.target for p in pings])
                self.assertPing(pings[0], 0x80420062, "OLD", "us")

    def test_supported_versions_install_and_report_a_failed_run(self):
        for version in self.SUPPORTED:
            with self.subTest(version=version):
                self.check_supported(version)

    def test_other_versions_are_refused_with_their_box_even_when_quiet(self):
        for version in self.UNSUPPORTED:
            with self.subTest(version=version):
                self.check_unsupported(version)


class WindowsSevenUnderWow64EndToEnd(WindowsVersionsEndToEnd):
    """The i686 stub in a 64-bit prefix, under WOW64 as on a 64-bit Windows 7:
    the same install and failed run, with a 32-bit process's view of the
    machine. Its registry reads go to the 32-bit view (Wow6432Node), and its
    load of WinHTTP by the full path of the system folder is redirected to the
    32-bit system folder, or the ping could not go out at all."""

    @classmethod
    def setUpClass(cls):
        if GROUND.arch != "i686":
            raise unittest.SkipTest("left out: WOW64 runs the i686 stub alone, and this machine's "
                                    "tests run the x86_64 stub (scripts/test says why)")
        prefix = os.environ.get("ZORVAN_WOW64_PREFIX")
        if not prefix:
            raise AssertionError("ZORVAN_WOW64_PREFIX is not set: scripts/test makes a 64-bit prefix")
        cls.ground = Ground(BUILD, work_dir=GROUND.work_dir, prefix=prefix)
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.wow64_registry = self.ground.registry_edits()
        self.addCleanup(self.wow64_registry.restore)

    def ground_registry(self):
        return self.wow64_registry

    def test_supported_versions_install_and_report_a_failed_run(self):
        self.check_supported("win7")

    def test_other_versions_are_refused_with_their_box_even_when_quiet(self):
        self.check_unsupported("win8")

    def test_the_stub_reads_the_32_bit_registry_view(self):
        self.set_version("win7")
        # Wine's reg.exe of the 32-bit system folder writes the 32-bit view
        # unless told otherwise, as a 32-bit program on Windows does.
        self.wow64_registry.set(UPDATER_KEY, "home_path", "REG_SZ", "view32")
        code, out = self.ground.reg("add", UPDATER_KEY, "/v", "home_path", "/d", "view64",
                                    "/reg:64", "/f")
        self.addCleanup(self.ground.reg, "delete", UPDATER_KEY, "/v", "home_path", "/reg:64", "/f")
        self.assertEqual(0, code, out)
        code, out = self.ground.reg("query", UPDATER_KEY, "/v", "home_path", "/reg:64")
        self.assertIn("view64", out, "the 64-bit view holds its own value")
        before = len(self.server.requests())
        run = self.ground.run(self.stub, "-hidden -foo", lc_all="en_US.UTF-8")
        self.assertEqual(87, run.exit_code, run.output)
        self.assertEqual(["/view32/install"], [r.path for r in self.server.requests()[before:]])


class PlantedDllEndToEnd(PingTestCase):
    """The stub in a folder that also holds a planted winhttp.dll and
    winhttp5.dll (the tests' own, which leave a marker file whenever they are
    loaded), with Wine told to prefer native DLLs for both names as Windows
    would take them from the program's folder. Beside the stub, a copy that
    searches for DLLs as the stub does on Windows XP (without
    SetDefaultDllDirectories): there only the stub's load of WinHTTP by its
    full path keeps the planted copies out."""

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(dir=GROUND.work_dir, prefix="downloads-")
        self.markers = tempfile.mkdtemp(dir=GROUND.work_dir, prefix="markers-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(shutil.rmtree, self.markers, True)
        for dll in ("winhttp.dll", "winhttp5.dll"):
            shutil.copy(os.path.join(BUILD, "fixtures", "planted", dll), self.folder)
        shutil.copy(STUB, self.folder)
        shutil.copy(XP_SEARCH_STUB, self.folder)
        shutil.copy(os.path.join(BUILD, "net", "planted", "net_planted_probe.exe"), self.folder)
        self.env = {
            "WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "") + ";winhttp,winhttp5=n,b",
            "ZORVAN_PLANTED_MARKER_DIR": windows_path(self.markers),
        }

    def loaded(self):
        return sorted(os.listdir(self.markers))

    def test_planted_winhttp_is_never_loaded_while_the_ping_goes_out(self):
        self.assertIn("mscoree,mshtml=", self.env["WINEDLLOVERRIDES"])
        # The control: a load by bare name from this folder takes both.
        probe = GROUND.run(os.path.join(self.folder, "net_planted_probe.exe"),
                           "winhttp winhttp5", env=self.env)
        self.assertEqual(0, probe.exit_code, probe.output)
        self.assertEqual(["winhttp.dll.loaded", "winhttp5.dll.loaded"], self.loaded())
        for marker in self.loaded():
            os.remove(os.path.join(self.markers, marker))

        self.server.answer("/install", 200)
        for stub in (STUB, XP_SEARCH_STUB):
            for arguments, code in (("-hidden -foo", 87), ("-minimum_ui", 0xFFFFFFFB)):
                with self.subTest(stub=os.path.basename(stub), arguments=arguments):
                    for marker in self.loaded():  # left by a case that failed
                        os.remove(os.path.join(self.markers, marker))
                    before = len(self.pings())
                    run = self.run_stub(arguments,
                                        stub=os.path.join(self.folder, os.path.basename(stub)),
                                        env=dict(self.env, **{f"ZORVAN_EXIT_{UPDATER}": "-5"}))
                    self.assertEqual(code, run.exit_code, run.output)
                    self.assertEqual([], self.loaded(), "a planted DLL was loaded")
                    self.assertEqual(1, len(self.pings()) - before, "the ping still arrives")


# --- Hostile and unusual machines ---------------------------------------------

# Polish and Chinese letters: none is in code page 1252, the ANSI code page of
# the runs below.
NON_ANSI_NAME = "Zażółć gęślą 中文"
# The Unix locale of the runs whose temporary folder has such a name: Wine
# turns the Unix environment (where the launcher finds TMP and TEMP) into
# UTF-16 by the locale's character set, and C.UTF-8 is the UTF-8 locale that
# every machine has; Wine's ANSI code page stays 1252 under it (the recorder
# reports it).
UTF8_LOCALE = "C.UTF-8"


def tree(root):
    """Every file and folder below root: {relative path: None for a folder,
    (size, mtime) for a file}. A folder's own time changes with what it
    holds, so only its existence counts."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            info = os.lstat(os.path.join(folder, name))
            found[os.path.relpath(os.path.join(folder, name), root)] = (info.st_size,
                                                                       info.st_mtime_ns)
    return found


def trash_entries():
    """What Wine's recycle bin holds: under Wine the bin is the desktop's
    trash folder in the user's home (the XDG trash)."""
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local", "share")
    trash = os.path.join(data, "Trash")
    return sorted(os.path.relpath(os.path.join(folder, name), trash)
                  for folder, dirs, files in os.walk(trash) for name in dirs + files)


class HostileMachineEndToEnd(BoxWatching, PingTestCase):
    """The stub on machines that are not well-behaved, each case for real under
    Wine with a temporary folder (TMP and TEMP) of its own inside a folder of
    the test: the exit code, the box, the ping, and the test's folder before
    and after the run (nothing of the run left behind but what the case holds
    open, nothing outside the scratch folder touched)."""

    def setUp(self):
        super().setUp()
        self.server.answer("/install", 200)
        self.root = tempfile.mkdtemp(dir=GROUND.work_dir, prefix="machine-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def mount_tmpfs(self, path, options):
        """A small tmpfs at path, in the tests' private mount namespace."""
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", path], check=False)

    def run_failing(self, temp, arguments, code, brand, stub=None, env=None, windows_temp=None):
        """Runs a run that fails, with its box, on the temporary folder temp
        (named windows_temp to the stub when given): checks the code, the one
        box and the one ping, and that the test's folder is as before.
        Returns the run."""
        before_tree = tree(self.root)
        before_pings = len(self.pings())
        before_scratch = GROUND.scratch_folders()
        windows_temp = windows_temp or windows_path(temp)
        run, boxes = self.run_with_box(
            stub or STUB, arguments, env=env, lc_all=UTF8_LOCALE,
            windows_env={"TMP": windows_temp, "TEMP": windows_temp})
        self.assertEqual(code, run.exit_code, f"0x{run.exit_code:08X} {run.output}")
        self.assertEqual(1, len(boxes), boxes)
        self.assertIn(f"0x{code:x}", boxes[0]["text"])
        pings = self.pings()[before_pings:]
        self.assertEqual(1, len(pings), [p.target for p in pings])
        self.assertPing(pings[0], code, brand, "us")
        self.assertEqual(before_tree, tree(self.root), "the run left something or touched something")
        self.assertEqual(before_scratch, GROUND.scratch_folders())
        return run

    def test_a_temporary_folder_named_outside_the_ansi_code_page(self):
        temp = os.path.join(self.root, NON_ANSI_NAME)
        os.mkdir(temp)
        windows_env = {"TMP": windows_path(temp), "TEMP": windows_path(temp)}
        # Quiet, so that a failure ends the run instead of waiting in its box.
        run = GROUND.run(STUB, "-hidden", lc_all=UTF8_LOCALE, windows_env=windows_env)
        self.assertEqual(0, run.exit_code, run.output)
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        self.assertEqual(1252, run.records[0]["acp"], "the ANSI code page lacks these letters")
        folder = GROUND.linux_path(run.records[0]["cwd"])
        self.assertEqual(temp, os.path.dirname(folder))
        for relative in (f"{VERSION}/big.bin", f"{VERSION}/HTML/images/deep/nested/pixel.gif"):
            self.assertTrue(filecmp.cmp(os.path.join(PAYLOAD, relative),
                                        os.path.join(folder, relative), shallow=False), relative)
        shutil.rmtree(folder)

        run = self.run_failing(temp, "-minimum_ui -tag=brand=PL_ZH", 0xFFFFFFFB, "PL_ZH",
                               env={f"ZORVAN_EXIT_{UPDATER}": "-5"})
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        self.assertEqual([], os.listdir(temp), "the scratch folder is deleted")

    def test_a_firefox_profile_under_a_folder_named_outside_the_ansi_code_page(self):
        # The user's application-data folder under a name with such letters
        # (as under a user named so), Firefox the default browser, its profile
        # naming a proxy. Under Wine every attempt goes direct, so the server
        # sees the Firefox configuration as a request of its own before the
        # WPAD fall-back: two requests where a prefix without Firefox gives one.
        app_data = os.path.join(self.root, "Użytkownik 用户", "AppData", "Roaming")
        firefox = os.path.join(app_data, "Mozilla", "Firefox")
        profile = os.path.join(firefox, "Profiles", "zorvan.e2e")
        os.makedirs(profile)
        with open(os.path.join(firefox, "profiles.ini"), "w", newline="") as f:
            f.write("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=e2e\nIsRelative=1\n"
                    "Path=Profiles/zorvan.e2e\nDefault=1\n")
        with open(os.path.join(profile, "prefs.js"), "w", newline="") as f:
            f.write('user_pref("network.proxy.type", 1);\n'
                    'user_pref("network.proxy.http", "ff-proxy.test");\n'
                    'user_pref("network.proxy.http_port", 3128);\n')
        self.server.answer("/install", 502)
        cases = [
            # the application-data folder, requests
            (None, 1),
            (app_data, 2),
        ]
        for folder, expected in cases:
            with self.subTest(app_data=folder):
                try:
                    self.registry.set(START_MENU_INTERNET, None, "REG_SZ", "FIREFOX.EXE")
                    if folder:
                        # reg.exe gets the name through the Unix locale too.
                        saved = os.environ.get("LC_ALL")
                        os.environ["LC_ALL"] = UTF8_LOCALE
                        try:
                            self.registry.set(USER_SHELL_FOLDERS, "AppData", "REG_SZ",
                                              windows_path(folder))
                        finally:
                            if saved is None:
                                del os.environ["LC_ALL"]
                            else:
                                os.environ["LC_ALL"] = saved
                    before = len(self.pings())
                    run = GROUND.run(STUB, "-hidden -foo", lc_all=UTF8_LOCALE)
                    self.assertEqual(87, run.exit_code, run.output)
                    pings = self.pings()[before:]
                    self.assertEqual(expected, len(pings), [p.target for p in pings])
                finally:
                    self.registry.restore()

    def test_a_full_disk(self):
        # The 3 MB payload into a temporary folder on a 2 MB file system.
        temp = os.path.join(self.root, "small")
        self.mount_tmpfs(temp, "size=2m")
        stat = os.statvfs(temp)
        self.assertEqual(2 * 1024 * 1024, stat.f_blocks * stat.f_frsize)
        self.assertGreater(os.path.getsize(os.path.join(PAYLOAD, VERSION, "big.bin")), 3000000)
        run = self.run_failing(temp, "-tag=brand=FULL", 0x70, "FULL")  # ERROR_DISK_FULL
        self.assertEqual([], run.records, "nothing is started")
        self.assertEqual([], os.listdir(temp))

    def test_a_temporary_folder_that_is_missing_or_cannot_be_written(self):
        # A missing temporary folder is made together with the scratch folder
        # (every missing parent), and the install runs.
        missing = os.path.join(self.root, "missing", "Temp")
        run = GROUND.run(STUB, "-hidden", lc_all=UTF8_LOCALE,
                         windows_env={"TMP": windows_path(missing), "TEMP": windows_path(missing)})
        self.assertEqual(0, run.exit_code, run.output)
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        self.assertEqual(missing, os.path.dirname(GROUND.linux_path(run.records[0]["cwd"])))
        # One that cannot be written fails the scratch folder's creation: the
        # folded last error, nothing started.
        read_only = os.path.join(self.root, "read-only")
        self.mount_tmpfs(read_only, "size=1m,ro")
        run = self.run_failing(read_only, "-tag=brand=READ", 0x80070005, "READ")  # access denied
        self.assertEqual([], run.records)

    def test_a_file_held_open_without_delete_sharing_during_the_clean_up(self):
        # A program (as a virus scanner) opens a file of the scratch folder
        # without delete sharing; the updater fails only once it holds it.
        temp = os.path.join(self.root, "temp")
        os.mkdir(temp)
        held = f"{VERSION}\\HTML\\index.html"
        ready = os.path.join(self.root, "held.txt")
        release = os.path.join(GROUND.work_dir, os.path.basename(self.root) + "-release")
        holder = GROUND.start(os.path.join(BUILD, "fixtures", "file_holder.exe"),
                              windows_path(temp), held, windows_path(ready),
                              windows_path(release))

        def release_holder():
            with open(release, "w"):
                pass
            holder.wait(timeout=120)
            os.remove(release)
        self.addCleanup(release_holder)
        before = tree(self.root)
        before_pings = len(self.pings())
        run, boxes = self.run_with_box(
            STUB, "-minimum_ui -tag=brand=HELD",
            env={f"ZORVAN_EXIT_{UPDATER}": "-5", f"ZORVAN_WAIT_{UPDATER}": windows_path(ready)},
            lc_all=UTF8_LOCALE, windows_env={"TMP": windows_path(temp), "TEMP": windows_path(temp)})
        self.assertEqual(0xFFFFFFFB, run.exit_code, run.output)
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        self.assertEqual(1, len(boxes), boxes)
        pings = self.pings()[before_pings:]
        self.assertEqual(1, len(pings), [p.target for p in pings])
        self.assertPing(pings[0], 0xFFFFFFFB, "HELD", "us")
        # Only the held file and the folders it needs stay behind, and the
        # rest of the test's folder is as it was.
        scratch = os.path.basename(GROUND.linux_path(run.records[0]["cwd"]))
        self.assertEqual([scratch, f"{scratch}/{VERSION}", f"{scratch}/{VERSION}/HTML",
                          f"{scratch}/{VERSION}/HTML/index.html"], sorted(tree(temp)))
        after = tree(self.root)
        for path, state in before.items():
            self.assertEqual(state, after.get(path, "gone"), path)

    def test_a_relative_temporary_folder_is_refused_and_nothing_is_made(self):
        # A service's environment may name one; made full, it would land
        # below the current directory (the system folder for a service),
        # here the test's own working folder, which the stub inherits. Should
        # the stub make it, it goes with the test, so that a later run starts
        # without it.
        name = "zorvan-relative-temp"
        made = os.path.join(os.getcwd(), name)
        self.addCleanup(shutil.rmtree, made, True)
        run = self.run_failing(name, "-tag=brand=REL", 0x800700A1, "REL",
                               windows_temp=f"{name}\\sub")
        self.assertEqual([], run.records)
        self.assertFalse(os.path.exists(made))

    def test_a_temporary_folder_written_with_forward_slashes(self):
        # GetTempPathW reads "Z:/.../temp" as it reads "Z:\...\temp", as a
        # user's "C:/Users/NAME/Temp" on Windows: the install runs there.
        temp = os.path.join(self.root, "temp")
        os.mkdir(temp)
        forward = windows_path(temp).replace("\\", "/")
        run = GROUND.run(STUB, "-hidden", windows_env={"TMP": forward, "TEMP": forward})
        self.assertEqual(0, run.exit_code, f"0x{run.exit_code:08X} {run.output}")
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        scratch = GROUND.linux_path(run.records[0]["cwd"])
        self.assertEqual(temp, os.path.dirname(scratch))
        self.assertTrue(os.path.basename(scratch).startswith("zup"), scratch)

    def test_folders_planted_for_every_tick_of_the_coming_minutes_stop_nothing(self):
        # Anybody may read the tick count and make, in advance, the folder of
        # every coming tick's name (in C:\\Windows\\Temp, for the runs as
        # SYSTEM). The run then installs in a folder of a random name and
        # leaves every planted folder as it was.
        temp = os.path.join(self.root, "temp")
        os.mkdir(temp)
        windows_env = {"TMP": windows_path(temp), "TEMP": windows_path(temp)}
        # Wine's tick count against this clock, from a first run's recorder,
        # which reads it after the run began and before it ended.
        began = time.monotonic()
        run = GROUND.run(STUB, "-hidden", lc_all=UTF8_LOCALE, windows_env=windows_env)
        ended = time.monotonic()
        self.assertEqual(0, run.exit_code, run.output)
        shutil.rmtree(GROUND.linux_path(run.records[0]["cwd"]))
        earliest_offset = run.records[0]["tick"] - ended * 1000
        self.assertLessEqual(earliest_offset, run.records[0]["tick"] - began * 1000)

        first = int(time.monotonic() * 1000 + earliest_offset) - 5000
        last = first + 150000
        planted = {"zup%x" % (tick & 0xFFFFFFFF) for tick in range(first, last)}
        for name in planted:
            os.mkdir(os.path.join(temp, name))
        # One of them holds a file of somebody else's.
        holder = "zup%x" % ((last - 1) & 0xFFFFFFFF)
        with open(os.path.join(temp, holder, "kept.txt"), "w") as f:
            f.write("not the stub's")

        run = GROUND.run(STUB, "-hidden", lc_all=UTF8_LOCALE, windows_env=windows_env)
        self.assertEqual(0, run.exit_code, f"0x{run.exit_code:08X} {run.output}")
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        # The run's tick lay among the planted names: it began after the
        # first and its recorder ran before the last.
        self.assertLess(run.records[0]["tick"], last, "the planted names came too late")
        used = os.path.basename(GROUND.linux_path(run.records[0]["cwd"]))
        self.assertTrue(used.startswith("zup") and used not in planted, used)
        self.assertEqual(planted | {used}, set(os.listdir(temp)))
        changed = [n for n in planted if n != holder and os.listdir(os.path.join(temp, n))]
        self.assertEqual([], changed)
        self.assertEqual(["kept.txt"], os.listdir(os.path.join(temp, holder)))

    def test_a_link_to_an_outside_folder_in_the_scratch_folder_is_never_followed(self):
        # A Unix symbolic link to a folder, made from the Linux side, is what
        # Wine shows as a link (a directory reparse point). One appears in the
        # scratch folder while the run goes on, beside a file that another
        # program holds, once before and once after that file in name order:
        # the clean-up removes neither the folder it points to nor anything
        # in it. (Wine cannot remove such a link as a link, so it stays, with
        # the held file.)
        # The same link to an empty folder: the clean-up removes the link as
        # a link with RemoveDirectoryW, which on Windows removes the link
        # alone, but which Wine carries out on the folder it points to, and
        # the link stays behind. That the outside folder goes is Wine's
        # doing, so it is not looked at here; the decision to remove the
        # link as a link, and no more, is held by CleanScratchFolder's test
        # on a fake tree ("a junction to an empty outside folder is removed
        # as the link").
        held_name = "index.html"
        for link_name, outside_empty in (("a-link", False), ("z-link", False), ("e-link", True)):
            with self.subTest(link=link_name, outside_empty=outside_empty):
                case = tempfile.mkdtemp(dir=self.root, prefix=link_name + "-")
                outside = os.path.join(case, "outside")
                os.makedirs(outside)
                if not outside_empty:
                    os.makedirs(os.path.join(outside, "keep"))
                    with open(os.path.join(outside, "keep", "data.txt"), "w") as f:
                        f.write("not the stub's")
                before = tree(outside)
                temp = os.path.join(case, "temp")
                os.mkdir(temp)
                ready = os.path.join(case, "held.txt")
                linked = os.path.join(case, "linked.txt")
                release = os.path.join(case, "release")
                holder = GROUND.start(os.path.join(BUILD, "fixtures", "file_holder.exe"),
                                      windows_path(temp), f"{VERSION}\\HTML\\{held_name}",
                                      windows_path(ready), windows_path(release))

                def plant_link(temp=temp, ready=ready, linked=linked, outside=outside,
                               link_name=link_name):
                    deadline = time.monotonic() + 120
                    while not os.path.exists(ready) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    scratch = [n for n in os.listdir(temp) if n.startswith("zup")]
                    if len(scratch) == 1:
                        os.symlink(outside, os.path.join(temp, scratch[0], VERSION, "HTML",
                                                         link_name))
                    with open(linked, "w"):
                        pass
                planter = threading.Thread(target=plant_link)
                planter.start()
                try:
                    run, boxes = self.run_with_box(
                        STUB, "-minimum_ui -tag=brand=LINK",
                        env={f"ZORVAN_EXIT_{UPDATER}": "-5",
                             f"ZORVAN_WAIT_{UPDATER}": windows_path(linked)},
                        lc_all=UTF8_LOCALE,
                        windows_env={"TMP": windows_path(temp), "TEMP": windows_path(temp)})
                finally:
                    planter.join()
                    with open(release, "w"):
                        pass
                    holder.wait(timeout=120)
                self.assertEqual(0xFFFFFFFB, run.exit_code, run.output)
                self.assertEqual(1, len(boxes), boxes)
                scratch = os.path.basename(GROUND.linux_path(run.records[0]["cwd"]))
                html = f"{scratch}/{VERSION}/HTML"
                if not outside_empty:
                    self.assertEqual(before, tree(outside), "the clean-up went through the link")
                self.assertTrue(os.path.islink(os.path.join(temp, html, link_name)),
                                "the link was planted")
                self.assertEqual(sorted([scratch, f"{scratch}/{VERSION}", html,
                                         f"{html}/{held_name}", f"{html}/{link_name}"]),
                                 sorted(tree(temp)))

    def test_a_record_whose_folder_name_is_that_of_a_file(self):
        # ".\\Collide" is written first; "collide\\inner.txt" then needs a
        # folder of that name: the path is not found.
        temp = os.path.join(self.root, "temp")
        os.mkdir(temp)
        run = self.run_failing(temp, "-tag=brand=COLL", 3, "COLL",
                               stub=os.path.join(BUILD, "fixtures", "ZorvanTestStubCollision.exe"))
        self.assertEqual([], run.records)
        self.assertEqual([], os.listdir(temp))

    def test_the_deleted_scratch_folder_never_goes_to_the_recycle_bin(self):
        temp = os.path.join(self.root, "temp")
        os.mkdir(temp)
        before = trash_entries()
        run = self.run_failing(temp, "-minimum_ui -tag=brand=BIN", 0xFFFFFFFB, "BIN",
                               env={f"ZORVAN_EXIT_{UPDATER}": "-5"})
        self.assertEqual([SETUP, UPDATER], [r["program"] for r in run.records])
        self.assertEqual(before, trash_entries(), "the payload went to the recycle bin")


def preloaded_dll_groups():
    """The system DLLs that the stub loads by full path, group by group
    ({"FirstWindow": [...], "Shell": [...], "Network": [...]}: the lists
    k<Group>DllList in setup/dll_search.cc)."""
    with open(os.path.join(SOURCE, "setup", "dll_search.cc"), encoding="utf-8") as f:
        text = f.read()
    groups = {}
    for group, table in re.findall(r"k(\w+)DllList\[\] =(.*?);", text, re.S):
        groups[group] = re.findall(r'^\s*"([^"\\]+)\\0"', table, re.M)
    return groups


def preloaded_dlls():
    """Every system DLL that the stub preloads, whatever its group."""
    return [name for names in preloaded_dll_groups().values() for name in names]


class PlantedSystemDllsEndToEnd(BoxWatching, PingTestCase):
    """Every system DLL that the stub preloads, planted beside the stub that
    searches as on XP (the tests' marker DLL under that name, which leaves
    NAME.loaded whenever it is loaded), with Wine told to prefer a native DLL
    of each name, as Windows takes a DLL that no KnownDLL covers from the
    program's folder: on a successful run, a failed run with its box and the
    failure ping, none may be loaded. The control copy without the preload
    shows that Wine's own DLLs do load the planted copies by name."""

    # The DLLs that Wine's own DLLs load by bare name after the entry point,
    # and the paths where they do (measured): the control must load each.
    LOADED_BY_NAME = {
        "uxtheme.dll": ("success", "ping", "box"),  # with the first window
        "msimg32.dll": ("box",),                      # while the box is drawn
        "iphlpapi.dll": ("ping",),                    # by WinHTTP, once a request runs
        "dnsapi.dll": ("ping",),
        "crypt32.dll": ("ping",),
        # dhcpcsvc.dll too, but only where an interface other than loopback
        # could have a DHCP server to ask: never in the tests' private network.
    }
    # Listed DLLs that Wine loads before the stub's first instruction, with
    # the DLLs it imports: Wine's user32 imports version.dll (Windows' does
    # not), so a planted copy of it comes in with user32, as a planted copy of
    # any DLL that a static import needs would, and no preload can prevent
    # that. Not planted.
    LOADED_AT_START = {"version.dll"}
    PATHS = {
        # path: arguments, exit code, programs started, boxes, pings
        "success": ("-minimum_ui", 0, [SETUP, UPDATER], 0, 0),
        "ping": ("-hidden -foo", 87, [], 0, 1),
        "box": ("-foo", 87, [], 1, 1),
    }

    def setUp(self):
        super().setUp()
        self.server.answer("/install", 200)
        self.folder = tempfile.mkdtemp(dir=GROUND.work_dir, prefix="downloads-")
        self.markers = tempfile.mkdtemp(dir=GROUND.work_dir, prefix="markers-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(shutil.rmtree, self.markers, True)
        for stub in (XP_SEARCH_STUB, XP_SEARCH_STUB_WITHOUT_PRELOAD,
                     XP_SEARCH_STUB_WITH_INERT_DEFAULT_DIRS):
            shutil.copy(stub, self.folder)
        self.dlls = preloaded_dlls()

    def plant(self, names):
        planted = os.path.join(BUILD, "fixtures", "planted", "winhttp.dll")
        for name in names:
            shutil.copy(planted, os.path.join(self.folder, name))
        overrides = ",".join(name[:-4] for name in names)
        return {
            "WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "") + f";{overrides}=n,b",
            "ZORVAN_PLANTED_MARKER_DIR": windows_path(self.markers),
        }

    def loaded(self):
        return sorted(m[:-len(".loaded")] for m in os.listdir(self.markers))

    def run_path(self, stub, path, env):
        """Runs one path of the stub from the planted folder: (run, boxes)."""
        for marker in os.listdir(self.markers):
            os.remove(os.path.join(self.markers, marker))
        arguments = self.PATHS[path][0]
        stub = os.path.join(self.folder, os.path.basename(stub))
        if path == "box":
            run, boxes = self.run_with_box(stub, arguments, env=env)
        else:
            run, boxes = GROUND.run(stub, arguments, env=env), []
        for folder in run.new_scratch_folders:  # kept for the updater
            self.addCleanup(shutil.rmtree, folder, True)
        return run, boxes

    def test_the_list_holds_every_dll_that_wine_loads_by_name(self):
        self.assertEqual([], sorted(set(self.LOADED_BY_NAME) - set(self.dlls)))
        self.assertIn("uxtheme.dll", self.dlls, "the themed box's DLL, not a KnownDLL on XP")

    def test_no_planted_system_dll_is_loaded_on_any_path(self):
        self.check_no_planted_dll_is_loaded(XP_SEARCH_STUB)

    def test_no_planted_system_dll_is_loaded_where_set_default_dll_directories_does_nothing(self):
        # SetDefaultDllDirectories is there and returns TRUE, yet restricts
        # nothing (a broken or hooked loader): the preload must not depend on
        # the call's presence.
        self.check_no_planted_dll_is_loaded(XP_SEARCH_STUB_WITH_INERT_DEFAULT_DIRS)

    def check_no_planted_dll_is_loaded(self, stub):
        env = self.plant(sorted(set(self.dlls) - self.LOADED_AT_START))
        for path, (_, code, started, box_count, ping_count) in self.PATHS.items():
            with self.subTest(path=path):
                before = len(self.pings())
                run, boxes = self.run_path(stub, path, env)
                self.assertEqual([], self.loaded(), "a planted DLL was loaded")
                self.assertEqual(code, run.exit_code, run.output)
                self.assertEqual(started, [r["program"] for r in run.records])
                self.assertEqual(box_count, len(boxes), boxes)
                self.assertEqual(ping_count, len(self.pings()) - before)

    # XP's SecurityProviders value: the security support loads the providers
    # by these names once a proxy asks for the user's logon (Wine does so too
    # where the value is set; its own prefix has none).
    XP_SECURITY_PROVIDERS = "msapsspc.dll, schannel.dll, digest.dll, msnsspc.dll"
    PROVIDERS_KEY = "HKLM\\System\\CurrentControlSet\\Control\\SecurityProviders"

    def test_no_planted_security_provider_is_loaded_when_a_proxy_asks_for_the_logon(self):
        providers = sorted(name.strip() for name in self.XP_SECURITY_PROVIDERS.split(","))
        self.assertEqual([], sorted(set(providers) - set(self.dlls)))
        self.registry.set(self.PROVIDERS_KEY, "SecurityProviders", "REG_SZ",
                          self.XP_SECURITY_PROVIDERS)
        self.server.answer("/install", 407)  # asking for Negotiate or NTLM
        env = self.plant(providers)
        # The control loads each by name from the stub's folder; the stub none
        # of those that the system has. One that the value names and the
        # system lacks (under Wine all but schannel) is taken from the folder
        # whatever the stub does: the preload can load only what is there.
        system = os.path.join(GROUND.prefix, "drive_c", "windows", "system32")
        missing = [p for p in providers if not os.path.exists(os.path.join(system, p))]
        self.assertLess(len(missing), len(providers), "the system has none of them")
        for stub, expected in ((XP_SEARCH_STUB_WITHOUT_PRELOAD, providers),
                               (XP_SEARCH_STUB, missing)):
            with self.subTest(stub=os.path.basename(stub)):
                before = len(self.pings())
                run, _ = self.run_path(stub, "ping", env)
                self.assertEqual(87, run.exit_code, run.output)
                self.assertGreater(len(self.pings()) - before, 1, "the logon was never tried")
                self.assertEqual(expected, self.loaded())

    def test_without_the_preload_wine_loads_the_planted_copies_by_name(self):
        for name, paths in self.LOADED_BY_NAME.items():
            for path in paths:
                with self.subTest(dll=name, path=path):
                    for other in self.dlls:
                        if os.path.exists(os.path.join(self.folder, other)):
                            os.remove(os.path.join(self.folder, other))
                    env = self.plant([name])
                    # A load that comes with drawing (msimg32 while the box's
                    # themed parts are painted) happens only if the box was
                    # painted before the watcher closed it, which is not so on
                    # every run; the control needs one run that shows it.
                    for _ in range(3):
                        self.run_path(XP_SEARCH_STUB_WITHOUT_PRELOAD, path, env)
                        if self.loaded():
                            break
                    self.assertEqual([name], self.loaded())


def modules_loaded_by(output, program):
    """The file names (lower case), in load order, of the modules that the
    process of `program` loaded, read from the output of a run under
    WINEDEBUG=+pid,+loaddll (each line starts with the process id)."""
    name = os.path.basename(program).lower()
    loads = [(m.group(1), m.group(2).replace("\\\\", "\\").rsplit("\\", 1)[-1].lower())
             for m in re.finditer(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]+)"',
                                  output, re.M)]
    pids = {pid for pid, module in loads if module == name}
    if len(pids) != 1:
        raise AssertionError(f"not one process of {name} in the trace: {sorted(pids)}")
    return [module for pid, module in loads if pid in pids]


class PreloadByNeedEndToEnd(PingTestCase):
    """Which DLLs of the preload's network group the stub loads, and when,
    read from a WINEDEBUG=+loaddll trace of its process: on a successful run
    none (only the failure ping needs them); on the ping's path each of them
    that the system has before WinHTTP, whose requests load them by bare
    name."""

    def traced_run(self, arguments, code):
        self.server.answer("/install", 200)
        run = self.run_stub(arguments, env={"WINEDEBUG": "+pid,+loaddll",
                                            f"ZORVAN_EXIT_{UPDATER}": "-5" if code else "0"})
        for folder in run.new_scratch_folders:  # kept for the updater
            self.addCleanup(shutil.rmtree, folder, True)
        self.assertEqual(code, run.exit_code, run.output[-2000:])
        return modules_loaded_by(run.output, STUB)

    def network_group(self):
        return preloaded_dll_groups()["Network"]

    def test_a_successful_run_loads_no_dll_of_the_network_group(self):
        modules = self.traced_run("-minimum_ui", 0)
        self.assertEqual(0, len(self.pings()))
        self.assertIn("uxtheme.dll", modules, "the trace shows the first window's group")
        self.assertNotIn("winhttp.dll", modules)
        self.assertEqual([], [m for m in self.network_group() if m in modules])

    def test_on_the_pings_path_the_network_group_is_loaded_before_winhttp(self):
        system = os.path.join(GROUND.prefix, "drive_c", "windows", "system32")
        present = [m for m in self.network_group() if os.path.exists(os.path.join(system, m))]
        self.assertGreaterEqual(len(present), 3, "the system folder lacks most of the group")
        for arguments in ("-hidden -foo", "-minimum_ui"):  # before the folder, and after it
            with self.subTest(arguments=arguments):
                code = 87 if arguments == "-hidden -foo" else 0xFFFFFFFB
                before = len(self.pings())
                modules = self.traced_run(arguments, code)
                self.assertEqual(1, len(self.pings()) - before)
                self.assertIn("winhttp.dll", modules)
                winhttp = modules.index("winhttp.dll")
                late = [m for m in present if m not in modules[:winhttp]]
                self.assertEqual([], late, f"loaded after WinHTTP or not at all: {modules}")


class PrivateNetwork(unittest.TestCase):
    def test_the_tests_run_with_loopback_only_and_may_serve_port_80(self):
        self.assertTrue(private_network.inside())
        self.assertEqual(["lo"], private_network.interfaces())
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", 80))


def main():
    global BUILD, SOURCE, TAG
    # Whatever the stubs send stays on this machine.
    private_network.reexec_inside()
    private_network.restart_wineserver_inside()
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--tag", required=True, help="the tag of the tagged test stub")
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    SOURCE = os.path.abspath(args.source)
    TAG = args.tag
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
