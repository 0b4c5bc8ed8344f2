#!/usr/bin/env python3
"""The demo's own peers: the mail sink numbers its letters on after the
highest one in its folder and never writes over a letter that is there; the
demo stops with a peer's name and cause when the peer does not start, and
starts nothing after it (tools/demo-peers, which tools/demo sources).

demo_peers.py BINDIR
"""
import os
import re
import signal
import smtplib
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINDIR = None


def wait_for(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.05)


class MailSink(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="mail-sink-")
        self.dir = self.work.name
        self.sinks = []

    def tearDown(self):
        for sink in self.sinks:
            sink.send_signal(signal.SIGTERM)
            sink.wait(timeout=30)
            sink.stdout.close()
        self.work.cleanup()

    def start_sink(self):
        sink = subprocess.Popen([os.path.join(BINDIR, "mail-sink"), "--dir", self.dir],
                                stdout=subprocess.PIPE, text=True)
        self.sinks.append(sink)
        line = sink.stdout.readline()
        port = re.search(r"localhost:(\d+)", line)
        self.assertIsNotNone(port, line)
        return sink, int(port.group(1))

    def send(self, sink, port, subject):
        """One letter; the name the sink gave it."""
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        with smtplib.SMTP_SSL("127.0.0.1", port, context=context, timeout=30) as smtp:
            smtp.sendmail("a@demo.local", ["b@demo.local"],
                          f"Subject: {subject}\r\n\r\n{subject}\r\n")
        line = sink.stdout.readline()
        name = re.match(r"mail-sink: (\S+\.eml): ", line)
        self.assertIsNotNone(name, line)
        return name.group(1)

    def letter(self, name):
        with open(os.path.join(self.dir, name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_numbers_go_on_and_no_letter_is_written_over(self):
        earlier = {"001.eml": "first run", "002.eml": "first run", "007.eml": "a later run", "notes.eml": "own"}
        for name, text in earlier.items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        sink, port = self.start_sink()
        self.assertEqual(self.send(sink, port, "one"), "008.eml")
        # a second sink on the same folder takes the next number
        other, other_port = self.start_sink()
        self.assertEqual(self.send(other, other_port, "two"), "009.eml")
        # the first sink finds 009.eml taken and goes on past it
        self.assertEqual(self.send(sink, port, "three"), "010.eml")
        for name, text in earlier.items():
            self.assertEqual(self.letter(name), text, name)
        for name, subject in (("008.eml", "one"), ("009.eml", "two"), ("010.eml", "three")):
            self.assertIn("Subject: " + subject, self.letter(name))


class DemoPeers(unittest.TestCase):
    """tools/demo-peers as tools/demo uses it, with the real camera simulator."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="demo-peers-")
        self.dir = self.work.name

    def tearDown(self):
        self.work.cleanup()

    def demo(self, peer):
        """A demo of one peer, then "Arm" (an echo); its run and the peer's pid."""
        script = f"""set -euo pipefail
. '{ROOT}/tools/demo-peers'
out='{self.dir}/peer.out'
{peer}
echo "peer $!" >&2
echo ARM STARTED
"""
        run = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        return run

    def assertEnded(self, pid):
        def ended():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    return f.read().split(")")[-1].split()[0] == "Z"
            except FileNotFoundError:
                return True
        wait_for(ended, f"peer {pid} to end")

    def test_a_peer_that_cannot_start_stops_the_demo_with_its_cause(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        try:
            run = self.demo(f"""start_peer "camera simulator" "$out" '{self.dir}/peer.err' \\
  '[ "$(wc -l <"$out")" -ge 2 ]' --hint 'Its ports are kept.' \\
  -- '{BINDIR}/camera-sim' --port {port}""")
        finally:
            taken.close()
        self.assertNotEqual(run.returncode, 0)
        self.assertNotIn("ARM STARTED", run.stdout)
        self.assertIn("tools/demo: the camera simulator did not start: it ended at its start (exit status 1):",
                      run.stderr)
        self.assertIn(f"camera-sim: cannot listen on port {port}: Address already in use", run.stderr)
        self.assertIn("Its ports are kept.", run.stderr)

    def test_a_peer_never_ready_stops_the_demo_and_is_ended(self):
        pidfile = os.path.join(self.dir, "sleeper.pid")
        run = self.demo(f"""start_peer "board simulator" "$out" '{self.dir}/peer.err' false --timeout 1 \\
  -- bash -c 'echo $$ >"{pidfile}"; echo "no link made" >&2; exec sleep 600'""")
        self.assertNotEqual(run.returncode, 0)
        self.assertNotIn("ARM STARTED", run.stdout)
        self.assertIn("tools/demo: the board simulator did not start: it was not ready after 1 s:", run.stderr)
        self.assertIn("no link made", run.stderr)
        with open(pidfile) as f:
            self.assertEnded(int(f.read()))

    def test_a_ready_peer_lets_the_demo_go_on_and_ends_with_it(self):
        run = self.demo(f"""start_peer "camera simulator" "$out" '{self.dir}/peer.err' \\
  '[ "$(wc -l <"$out")" -ge 2 ]' -- '{BINDIR}/camera-sim' --port 0""")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("ARM STARTED", run.stdout)
        pid = re.search(r"peer (\d+)", run.stderr)
        self.assertIsNotNone(pid, run.stderr)
        self.assertEnded(int(pid.group(1)))


if __name__ == "__main__":
    BINDIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
