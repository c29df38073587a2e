"""The Python module against the library it loads: round trips in both
variants, the files kestrel writes, and refusals as exceptions."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kestrel  # noqa: E402


class KestrelModuleTest(unittest.TestCase):
    TEXT = b"".join(b"the model of every order mixes a byte table %d\n" % i for i in range(3000))

    def test_round_trips_in_both_variants(self):
        for variant in (kestrel.EXTENDED, kestrel.DOUBLE):
            packed = kestrel.compress(self.TEXT, variant=variant, memory_mib=16)
            self.assertLess(len(packed), len(self.TEXT) // 4)
            self.assertEqual(kestrel.decompress(packed), self.TEXT)
            self.assertEqual(kestrel.decompress(packed, variant=variant), self.TEXT)

    def test_empty_input(self):
        self.assertEqual(kestrel.decompress(kestrel.compress(b"")), b"")

    def test_refusals_raise_with_the_programs_text(self):
        packed = kestrel.compress(self.TEXT, memory_mib=16)
        with self.assertRaises(kestrel.KestrelError) as caught:
            kestrel.decompress(packed[:-30])
        self.assertEqual(str(caught.exception), "Compressed file is damaged: its data ends early.")
        with self.assertRaises(kestrel.KestrelError):
            kestrel.decompress(b"short")
        with self.assertRaises(kestrel.KestrelError):
            kestrel.decompress(packed, variant=kestrel.DOUBLE)

    def test_the_kept_files_of_both_variants(self):
        golden = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "golden")
        with open(os.path.join(golden, "text.txt"), "rb") as f:
            original = f.read()
        for variant, name in ((kestrel.EXTENDED, "extended"), (kestrel.DOUBLE, "double")):
            with open(os.path.join(golden, "text.%s.ari" % name), "rb") as f:
                packed = f.read()
            self.assertEqual(kestrel.decompress(packed), original)
            self.assertEqual(kestrel.compress(original, variant=variant), packed)


if __name__ == "__main__":
    unittest.main()
