#!/usr/bin/env python3
"""End-to-end tests of the install flow: the real stub, built around the
recorder payload, run under wine64."""

import argparse
import filecmp
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_network  # noqa: E402
from wineground import Ground  # noqa: E402

VERSION = "2.4.1591.6512"
SETUP = "ZorvanUpdaterSetup"
UPDATER = "ZorvanUpdater"
STUB_NAME = "ZorvanTestStub.exe"

BUILD = None  # set from the command line


def setUpModule():
    global GROUND, STUB, PAYLOAD
    GROUND = Ground(BUILD)
    STUB = os.path.join(BUILD, "fixtures", STUB_NAME)
    PAYLOAD = os.path.join(BUILD, "recorder_payload")


def tearDownModule():
    GROUND.close()


def parameters(record):
    """What follows the quoted program path in a recorded command line."""
    line = record["command_line"]
    assert line.startswith('"'), line
    end = line.index('"', 1)
    rest = line[end + 1:]
    return rest[1:] if rest.startswith(" ") else rest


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
        ]
        for arguments, setup_line, follow_up in cases:
            with self.subTest(arguments=arguments):
                run = self.run_stub(arguments)
                self.assertEqual(0, run.exit_code, run.output)
                self.assertEqual(setup_line, parameters(run.started(SETUP)[0]))
                updater = run.started(UPDATER)
                if follow_up is None:
                    self.assertEqual([], updater)
                else:
                    folder = run.records[0]["cwd"]
                    self.assertEqual(follow_up.replace("{D}", folder), parameters(updater[0]))
                self.assertEqual(1, len(run.new_scratch_folders), "the folder is kept")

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


class PrivateNetwork(unittest.TestCase):
    def test_the_tests_run_with_loopback_only_and_may_serve_port_80(self):
        self.assertTrue(private_network.inside())
        self.assertEqual(["lo"], private_network.interfaces())
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", 80))


def main():
    global BUILD
    # Whatever the stubs send stays on this machine.
    private_network.reexec_inside()
    private_network.restart_wineserver_inside()
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
