#!/usr/bin/env python3
"""Every package of tools/runtime-packages is needed: a copy of the list
without it, installed on a bare computer as apt-get would, leaves out what
the programs in BINDIR need, and the check says so.

runtime_packages_each_needed.py BINDIR
"""
import concurrent.futures
import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINDIR = None


def load_check():
    path = os.path.join(ROOT, "tools", "check-runtime-packages")
    loader = importlib.machinery.SourceFileLoader("check_runtime_packages", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


# package left out of the list -> what the programs then lack (a part of the
# reason the check gives for that package)
CASES = {
    "libqt6sql6-ibase": "sqldrivers/libqsqlibase.so",
    "libqt6printsupport6": "printsupport/libcupsprintersupport.so",
    "qt6-translations-l10n": "qtbase_ru.qm",
    "fonts-liberation": "font Liberation Sans",
    "gstreamer1.0-plugins-good": "GStreamer element rtspsrc",
    "gstreamer1.0-libav": "GStreamer element avdec_h264",
    "libvlc-bin": "VLC's plugin cache",
    "vlc-plugin-base": "libvlc module access/libhttp_plugin.so",
    "vlc-plugin-video-output": "libvlc module video_output/libxcb_window_plugin.so",
    "libcurl4": "libcurl.so.4",
    "libqrencode4": "libqrencode.so.4",
    "libxlsxwriter4": "libxlsxwriter.so.4",
    "ca-certificates": "e-mail over TLS",
    "cups": "the printing system",
}


class EachPackageNeeded(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.check = load_check()
        cls.work = tempfile.TemporaryDirectory(prefix="runtime-packages.")
        cls.needs, problems = cls.check.find_needs(BINDIR)
        if problems:
            raise AssertionError("the programs' needs are not all found here:\n" + "\n".join(problems))
        cls.listed = cls.check.read_list()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_every_listed_package_has_a_case(self):
        self.assertEqual(sorted(CASES), sorted(self.listed))

    def test_the_list_without_one_package_lacks_what_that_package_brings(self):
        # the whole list first: apt's cache for the empty package database
        # is built once, and the list itself meets every need
        brought, complaint = self.check.bare_install(self.listed, self.work.name)
        self.assertIsNone(complaint)
        self.assertEqual(self.check.describe(self.check.unmet(self.needs, brought)), [])

        def without(package):
            copy = os.path.join(self.work.name, "without-" + package)
            with open(os.path.join(ROOT, "tools", "runtime-packages")) as f, open(copy, "w") as out:
                out.writelines(l for l in f if l.strip() != package)
            return self.check.bare_install(self.check.read_list(copy), self.work.name)

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = dict(zip(CASES, pool.map(without, CASES)))
        for package, lacking in CASES.items():
            with self.subTest(without=package):
                brought, complaint = results[package]
                self.assertIsNone(complaint)
                self.assertNotIn(package, brought)
                groups = self.check.unmet(self.needs, brought)
                found = [why for providers, whys in groups if package in providers for why in whys]
                self.assertTrue(any(lacking in why for why in found),
                                "without %s the check should miss %r; it says:\n%s"
                                % (package, lacking, "\n".join(self.check.describe(groups)) or "nothing"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: runtime_packages_each_needed.py BINDIR")
    BINDIR = sys.argv.pop(1)
    unittest.main()
