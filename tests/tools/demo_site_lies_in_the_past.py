#!/usr/bin/env python3
"""The demo site's weighings lie in the past of the moment it is built,
whatever the hour (just after midnight too), keep the order of their keys,
and its photos are named and stamped by the time of their weighings.

demo_site_lies_in_the_past.py BINDIR
"""
import datetime
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINDIR = None


class DemoSite(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="demo-site-")
        self.dir = self.work.name
        self.env = dict(os.environ)
        # the embedded engine's lock tables in a folder of this test's own
        self.env["FIREBIRD_LOCK"] = os.path.join(self.dir, "lock")
        os.mkdir(self.env["FIREBIRD_LOCK"])
        self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.db = os.path.join(self.dir, "site.fdb")
        subprocess.run([os.path.join(ROOT, "tools", "create-db"), self.db], check=True, env=self.env)

    def tearDown(self):
        self.work.cleanup()

    def build(self, *args):
        started = datetime.datetime.now()
        run = subprocess.run([os.path.join(BINDIR, "wb-demosite"), "--db", self.db, "--password", "demo",
                              "--ini", os.path.join(self.dir, "Arm.ini"), "--dbfile", self.db, *args],
                             env=self.env, capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr)
        return started

    def rows(self, sql):
        """The rows of a query whose columns are joined by "|" into one text."""
        out = subprocess.run(["isql-fb", "-q", "-ch", "UTF8", "-user", "SYSDBA", self.db],
                             input="SET HEADING OFF;\n" + sql + ";\n", env=self.env, capture_output=True, text=True,
                             check=True, timeout=60).stdout
        return [line.strip().split("|") for line in out.splitlines() if line.strip().startswith("ROW|")]

    @staticmethod
    def stamp(text):
        return datetime.datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S")

    def weighings(self):
        """Each table's weighings as (ID, time), in the order of their keys."""
        out = {}
        for table in ("EVENT_TARA", "EVENT_BRUTTO", "EVENT_NETTO"):
            out[table] = [(int(r[1]), self.stamp(r[2])) for r in self.rows(
                f"SELECT 'ROW|' || ID || '|' || CAST(DT_EVENT AS VARCHAR(24)) FROM {table} ORDER BY ID")]
        return out

    def check_past(self, moment):
        weighings = self.weighings()
        for table, rows in weighings.items():
            with self.subTest(table=table):
                self.assertGreater(len(rows), 0)
                for key, when in rows:
                    self.assertLess(when, moment, f"{table} {key} at {when} is not before {moment}")
                # later keys, later times: the grids and reports order by either
                times = [when for _, when in rows]
                self.assertEqual(times, sorted(times))
        return weighings

    def test_built_just_after_midnight(self):
        camera = subprocess.Popen([os.path.join(BINDIR, "camera-sim"), "--interval", "50"], stdout=subprocess.PIPE,
                                  env=self.env, text=True)
        try:
            port = int(camera.stdout.readline())
            photos = os.path.join(self.dir, "photos")
            os.mkdir(photos)
            midnight = datetime.datetime.combine(datetime.date.today(), datetime.time(0, 5))
            self.build("--now", midnight.strftime("%Y-%m-%d %H:%M:%S"), "--photos", "--config",
                       f"USE_CAMERA=1;DIRECTORY_FOTO={photos};CAMERA_COUNT=1;CAMERA_USE0=1;CAMERA_CAPTION0=Cam;"
                       f"CAMERA_SNAPSHOT_URL0=http://127.0.0.1:{port}/snapshot.jpg;CAMERA_SAVE0=3;"
                       "CAMERA_RECOGNITION0=0;CAMERA_SCALE0=3;CAMERA_QUALITY0=80")
        finally:
            camera.terminate()
            camera.wait(10)
            camera.stdout.close()
        weighings = self.check_past(midnight)
        # the last trip went shortly before: the grids of the day before hold it
        newest = max(when for _, when in weighings["EVENT_NETTO"])
        self.assertGreater(newest, midnight - datetime.timedelta(hours=1))

        # a photo is named by its time and taken shortly before its weighing was saved
        shots = self.rows(
            "SELECT 'ROW|' || F.AUTO_NUMBER || '|' || CAST(F.DT_FOTO AS VARCHAR(24)) || '|' || "
            "CAST(E.DT_EVENT AS VARCHAR(24)) FROM TARA_FOTO F JOIN EVENT_TARA E ON E.ID = F.EVENT_TARA_ID "
            "UNION ALL SELECT 'ROW|' || F.AUTO_NUMBER || '|' || CAST(F.DT_FOTO AS VARCHAR(24)) || '|' || "
            "CAST(E.DT_EVENT AS VARCHAR(24)) FROM BRUTTO_FOTO F JOIN EVENT_BRUTTO E ON E.ID = F.EVENT_BRUTTO_ID")
        self.assertEqual(len(shots), 6)  # two trips: a tare photo and two gross photos each
        for _, name, taken, weighed in shots:
            with self.subTest(photo=name):
                named = datetime.datetime.strptime(name, "%y%m%d%H%M%S%f")
                self.assertEqual(named.strftime("%Y-%m-%d %H:%M:%S.%f")[:23], taken[:23])
                shot, saved = self.stamp(taken), self.stamp(weighed)
                self.assertLessEqual(saved - datetime.timedelta(minutes=1), shot)
                self.assertLessEqual(shot, saved)
                self.assertTrue(os.path.isfile(os.path.join(photos, name + ".jpg")))

    def test_built_now(self):
        started = self.build()
        self.check_past(started)


if __name__ == "__main__":
    BINDIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
