#!/usr/bin/env python3
"""Every language of the string table is readable in both of the stub's boxes,
as read back by OCR from screenshots on the X display (see box_ocr.py).

  box_ocr_test.py --build BUILD --source SOURCE [unittest arguments]

The screenshots and what was read from them stay in BUILD/box_ocr for a look
after the run. Needs DISPLAY and the Wine prefix of the run (WINEPREFIX),
whose desktop is up on that display.
"""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import box_ocr  # noqa: E402
from wineground import Ground  # noqa: E402

BUILD = None   # set from the command line
SOURCE = None


def describe(found):
    return "\n".join(f"{shot.language.name} ({shot.language.locale}), {shot.box} box: "
                     f"CER {cer:.2f}; read {shot.best_reading(shot.shown)!r}, shown "
                     f"{shot.shown!r}" for shot, cer in found)


class EveryLanguageReadable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        display = os.environ.get("DISPLAY")
        if not display:
            raise AssertionError("needs an X display: scripts/test starts Xvfb and exports DISPLAY")
        cls.expected = box_ocr.all_expected(SOURCE)
        ground = Ground(BUILD)
        try:
            # The stub that reports to 127.0.0.1: its failed runs do not
            # look up the report host's name first.
            stub = os.path.join(BUILD, "local_report", "ZorvanSetup.exe")
            cls.shots = box_ocr.shoot_all(ground, stub, display,
                                          os.path.join(BUILD, "box_ocr"), cls.expected)
        finally:
            ground.close()

    def test_both_boxes_of_every_language_read_back_as_the_string_table_has_them(self):
        self.assertEqual(len(box_ocr.LANGUAGES) * len(box_ocr.BOXES), len(self.shots))
        # The box shows the string table's text (the watcher reads it from
        # the box's window), so what OCR misses is in the drawing.
        for shot in self.shots:
            with self.subTest(shot.language.locale, box=shot.box):
                self.assertEqual(self.expected[shot.language.locale][shot.box], shot.shown)
        found = box_ocr.unreadable(self.shots, self.expected)
        if found:
            languages = sorted({shot.language.name for shot, _ in found})
            self.fail("unreadable in " + ", ".join(languages) + ":\n" + describe(found))
        mixed_up = box_ocr.read_as_another_language(self.shots, self.expected)
        self.assertEqual([], [f"{shot.language.name} ({shot.language.locale}), {shot.box} box: "
                              f"{own:.2f} against its own text, {cer:.2f} against {other}'s"
                              for shot, own, other, cer in mixed_up])

    def test_a_language_whose_texts_are_swapped_for_another_languages_fails(self):
        # For each pair of languages, the two languages' texts swapped in the
        # string table's place: every box of the first must then fail, by
        # the bound or by reading closer to the text now filed under the
        # second, unless the two texts are the same but for white space.
        missed = []
        for language in box_ocr.LANGUAGES:
            shots = [shot for shot in self.shots if shot.language == language]
            for other in box_ocr.LANGUAGES:
                if other == language:
                    continue
                swapped = dict(self.expected)
                swapped[language.locale] = self.expected[other.locale]
                swapped[other.locale] = self.expected[language.locale]
                caught = {id(shot) for shot, _ in box_ocr.unreadable(shots, swapped)}
                caught |= {id(found[0]) for found in box_ocr.read_as_another_language(shots, swapped)}
                for shot in shots:
                    same = (box_ocr.normalized(self.expected[other.locale][shot.box]) ==
                            box_ocr.normalized(self.expected[language.locale][shot.box]))
                    if id(shot) not in caught and not same:
                        missed.append(f"{language.locale} {shot.box} box as {other.locale}")
        self.assertEqual([], missed)


class ReadingOfEmptySquares(unittest.TestCase):
    """A box whose own script is drawn as empty squares fails even when
    everything else in it (the product names, the code) is read perfectly:
    read as squares, or as the text without its own script."""

    def test_boxes_that_lose_their_script_fail(self):
        expected = box_ocr.all_expected(SOURCE)
        checked = 0
        for language in box_ocr.LANGUAGES:
            for box in box_ocr.BOXES:
                text = expected[language.locale][box]
                squares = "".join(c if ord(c) < 0x250 else "\u25a1" for c in text)
                if squares == text:
                    continue  # a Latin script: the fonts of every system have it
                with self.subTest(language.locale, box=box):
                    checked += 1
                    lost = "".join(c for c in text if ord(c) < 0x250)
                    shot = box_ocr.Shot(language, box, png="", shown=text,
                                        readings=(squares, lost))
                    self.assertEqual(1, len(box_ocr.unreadable([shot], expected)))
                    # and the text itself passes
                    shot.readings = (text,)
                    self.assertEqual([], box_ocr.unreadable([shot], expected))
        self.assertEqual(14, checked)  # 7 languages of other scripts, two boxes each


def main():
    global BUILD, SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    SOURCE = os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
