"""The packer's and inspector's record-name rule against the table that the
stub's rule is held to as well (tests/record_names.txt)."""

import os
import unittest

import payload_record

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                     "record_names.txt")


class RecordNameTable(unittest.TestCase):
    def test_the_packer_takes_and_refuses_the_names_the_stub_does(self):
        cases = payload_record.read_name_table(TABLE)
        self.assertGreater(len(cases), 20)
        for taken, name in cases:
            with self.subTest(name=name):
                problem = payload_record.stub_name_problem(name)
                self.assertEqual(taken, problem is None, problem)

    def test_a_record_with_a_refused_name_reads_back_as_a_bad_name(self):
        for taken, name in payload_record.read_name_table(TABLE):
            with self.subTest(name=name):
                record = payload_record.parse_record(
                    payload_record.pack_record(name, b"x", 0))
                self.assertEqual(payload_record.OK if taken else payload_record.BAD_NAME,
                                 record.status)


if __name__ == "__main__":
    unittest.main()
