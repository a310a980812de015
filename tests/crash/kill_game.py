#!/usr/bin/env python3
"""Kills the headless game with SIGKILL at random moments of play, over and over on one data
directory, and checks after every kill that what was saved survived it.

Each session starts `purrvale --headless --script /dev/stdin` on the same data directory (no
embedded service: ServiceBaseUrl points at a closed port) and plays it through the harness:
spawns, merges, moves, a delete when the board is stuck, waits, focus changes, preference writes,
then quit. A timer sends SIGKILL at a random moment of the session, the start and the quit
included; sessions that end before it are played again and not counted.

"At least what the last completed save held": just before the kill the driver reads
player01.dat and prefs.json. Both are only ever replaced by a rename, so what it reads is a save
the game completed. After the kill, and again when the next session has loaded:
  - player01.dat and player.dat decode (`purrvale save show`), prefs.json loads (`purrvale prefs
    list`), and no file was set aside as damaged;
  - the board's coins ("coinss"), its "Level" and its highest cat are each at least what the file
    read before the kill held (the driver never deletes the highest cat, so all three only grow);
  - the preference CrashProbe, which the driver raises with every preference write, is at least
    the value the prefs.json read before the kill held;
  - the next session's board is the board of the file (the record its first dump shows), and the
    temporary files the kill left are gone once that session has started.

Exit 0 when every kill held; otherwise the failures are listed, the data directory of the first
one is kept, and the exit code is 1.
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

CELL = 2.0  # board units between cell centres
STEP = 0.5  # a drag moves this far per frame, as a player's pointer does
PROBE = "CrashProbe"
QUIT_SHARE = 0.2  # of the sessions, whose kill comes within QUIT_SECONDS of the quit command
QUIT_SECONDS = 0.05
TEMPORARY = re.compile(r"^\.(.+)\.[A-Za-z0-9]{6}$")  # base/files.cpp writeFileAtomically


class Failure(Exception):
    pass


class Game:
    """One headless session, fed one line at a time through its standard input."""

    def __init__(self, binary, data_dir, seed, log):
        self.process = subprocess.Popen(
            [binary, "--headless", "--script", "/dev/stdin", "--data-dir", data_dir, "--seed", str(seed),
             "--set", "ServiceBaseUrl=http://127.0.0.1:1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True, bufsize=1)
        self.phase = "start"  # then "play", then "quit": where a kill lands

    def send(self, *lines):
        """False once the game is gone."""
        try:
            self.process.stdin.write("".join(line + "\n" for line in lines))
            self.process.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def dump(self):
        """The next dump, or None once the game is gone."""
        if not self.send("dump"):
            return None
        for line in self.process.stdout:
            if line.startswith("{"):
                # A kill can cut the line short; a whole one ends with its newline.
                return json.loads(line) if line.endswith("\n") else None
        return None

    def finish(self):
        try:
            self.process.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        self.process.stdout.read()
        return self.process.wait()


class Files:
    """What the data directory holds, read through the game's own tools."""

    def __init__(self, binary, data_dir):
        self.binary, self.data_dir = binary, data_dir
        self.path = lambda name: os.path.join(data_dir, name)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def decode_save(self, name, content=None):
        """The record `purrvale save show` makes of the file (or of `content`); None when absent."""
        if content is None and not os.path.exists(self.path(name)):
            return None
        source = self.path(name)
        if content is not None:
            source = os.path.join(os.path.dirname(self.data_dir), "snapshot-" + name)
            with open(source, "wb") as f:
                f.write(content)
        shown = subprocess.run([self.binary, "save", "show", source], capture_output=True, text=True)
        if shown.returncode != 0:
            raise Failure(f"{name} does not decode: {shown.stderr.strip()}")
        record = json.loads(shown.stdout)
        record.pop("class", None)
        return record

    def load_prefs(self):
        listed = subprocess.run([self.binary, "prefs", "list", "--data-dir", self.data_dir],
                                capture_output=True, text=True)
        if listed.returncode != 0:
            raise Failure(f"prefs.json does not load: {listed.stderr.strip()}")
        return self.probe(self.read("prefs.json"))

    @staticmethod
    def probe(prefs_bytes):
        if prefs_bytes is None:
            return 0
        try:
            value = json.loads(prefs_bytes).get(PROBE, 0)
        except ValueError as error:
            raise Failure(f"a prefs.json read during play is not whole JSON: {error}")
        return value if isinstance(value, int) else 0

    def temporaries(self):
        return {n for n in os.listdir(self.data_dir) if TEMPORARY.match(n)}

    def damaged(self):
        return sorted(n for n in os.listdir(self.data_dir) if ".damaged" in n)


def progress(record):
    """What only grows while the driver plays: coins, level, highest cat."""
    if record is None:
        return (0, 0, 0)
    cats = [int(c) for c in record.get("catsOnBoard") or [] if c is not None and c.isdigit()]
    return (record["coinss"], record["Level"], max(cats, default=0))


def describe(p):
    return f"coins {p[0]}, Level {p[1]}, highest cat {p[2]}"


class Player:
    """Chooses the next move from the last dump, as a player who wants to merge would."""

    def __init__(self, rng, probe):
        self.rng = rng
        self.probe = probe

    def drag(self, start, end):
        (x0, y0), (x1, y1) = start, end
        steps = max(1, int(max(abs(x1 - x0), abs(y1 - y0)) / STEP))
        lines = [f"press {x0:g} {y0:g}"]
        for i in range(1, steps + 1):
            lines += [f"drag {x0 + (x1 - x0) * i / steps:g} {y0 + (y1 - y0) * i / steps:g}", "frames 1"]
        return lines + ["release", "frames 1"]

    def move(self, dump):
        board = dump["board"]
        cats = {(x, y): int(tag) for x, y, tag in board["cells"] if tag.isdigit()}
        free = [(x * CELL, y * CELL) for x in range(board["width"] // 2) for y in range(board["height"] // 2)
                if (x * CELL, y * CELL) not in cats]
        pairs = [(a, b) for a in cats for b in cats if a < b and cats[a] == cats[b]]
        roll = self.rng.random()
        if pairs and roll < 0.45:
            a, b = self.rng.choice(pairs)
            return self.drag(*self.rng.sample([a, b], 2))
        if free and roll < 0.75:
            return ["control Cat.OnClickCatsMake", f"frames {self.rng.randint(1, 3)}"]
        if roll < 0.85:
            self.probe += 1
            return [f"pref set {PROBE} int {self.probe}"]
        if free and cats and roll < 0.9:
            return self.drag(self.rng.choice(list(cats)), self.rng.choice(free))
        if roll < 0.93:
            return ["focus false", "frames 1", "focus true"]
        if not free and not pairs and len(cats) > 1:
            lowest = min(cats, key=cats.get)
            binned = [o for o in dump["objects"] if o["path"] == "DeleteBin"]
            if binned and cats[lowest] < max(cats.values()):
                return self.drag(lowest, tuple(binned[0]["position"][:2]))
        return [f"frames {self.rng.randint(1, 90)}"]


class Driver:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.root = tempfile.mkdtemp(prefix="purrvale-crash-")
        self.data_dir = os.path.join(self.root, "data")
        os.mkdir(self.data_dir)
        self.files = Files(args.purrvale, self.data_dir)
        self.player = Player(self.rng, 0)
        self.session_seconds = 1.0  # refined from the sessions that end before their kill
        self.kills = self.sessions = self.temporaries_left = self.peak_temporaries = 0
        self.failures = []
        self.phases = {}
        self.kept = None

    def play(self, game, expected_record, leftovers, at_quit):
        lines = ["control BGSound.Playskipp", "load 1", "frames 2"]
        if not game.send(*lines):
            return
        dump = game.dump()
        if dump is None:
            return
        if expected_record is not None and dump["record"] != expected_record:
            raise Failure(f"the session loaded {dump['record']}, the file held {expected_record}")
        still_there = leftovers & self.files.temporaries()
        if still_there:
            raise Failure(f"temporary files of the last kill are still there after the start: {sorted(still_there)}")
        game.phase = "play"
        for _ in range(self.rng.randint(3, 40)):
            if not game.send(*self.player.move(dump)):
                return
            dump = game.dump()
            if dump is None:
                return
        game.phase = "quit"
        game.send("quit")
        at_quit()

    def session(self):
        """Plays one session; True when the kill landed in it."""
        before_board = self.files.decode_save("player01.dat")
        before = {"board": self.files.read("player01.dat"), "prefs": self.files.read("prefs.json")}
        leftovers = self.files.temporaries()
        seen = {}
        # Most kills come at a random moment of the whole session; some aim at the quit's saves.
        aim_at_quit = self.rng.random() < QUIT_SHARE
        delay = self.rng.uniform(0, self.session_seconds * 1.2)
        quit_delay = self.rng.uniform(0, QUIT_SECONDS)
        with open(os.path.join(self.root, "game.log"), "w") as log:
            started = time.monotonic()
            game = Game(self.args.purrvale, self.data_dir, self.rng.randint(1, 1 << 30), log)
            sent = threading.Event()

            def kill():
                # What the game had completed, read just before the kill: the floor for after it.
                seen["board"] = self.files.read("player01.dat")
                seen["prefs"] = self.files.read("prefs.json")
                seen["phase"] = game.phase
                if game.process.poll() is None:
                    game.process.send_signal(signal.SIGKILL)
                    sent.set()

            def kill_at_quit():
                if aim_at_quit:
                    time.sleep(quit_delay)
                    kill()

            timer = threading.Timer(delay, kill)
            if not aim_at_quit:
                timer.start()
            try:
                self.play(game, before_board, leftovers, kill_at_quit)
            finally:
                code = game.finish()
                if not aim_at_quit:
                    timer.cancel()
                    timer.join()
        killed = sent.is_set() and code == -signal.SIGKILL
        if not killed:
            if code != 0:
                raise Failure(f"the session exited with {code} without a kill")
            self.session_seconds = 0.8 * self.session_seconds + 0.2 * (time.monotonic() - started)
            self.check(before["board"], before["prefs"])
            return False
        self.check(seen["board"], seen["prefs"])
        self.phases[seen["phase"]] = self.phases.get(seen["phase"], 0) + 1
        left = len(self.files.temporaries())
        self.temporaries_left += left
        self.peak_temporaries = max(self.peak_temporaries, left)
        return True

    def check(self, board_before, prefs_before):
        """The files after the session hold at least what was read before its kill (or its start)."""
        after = self.files.decode_save("player01.dat")
        floor = progress(self.files.decode_save("player01.dat", board_before)) if board_before else (0, 0, 0)
        if board_before and after is None:
            raise Failure("player01.dat is gone after the kill")
        if any(a < f for a, f in zip(progress(after), floor)):
            raise Failure(f"player01.dat fell from {describe(floor)} to {describe(progress(after))}")
        self.files.decode_save("player.dat")
        probe_before = self.files.probe(prefs_before)
        probe_after = self.files.load_prefs()
        if probe_after < probe_before:
            raise Failure(f"{PROBE} fell from {probe_before} to {probe_after}")
        self.player.probe = max(self.player.probe, probe_after)
        if self.files.damaged():
            raise Failure(f"the game set files aside as damaged: {self.files.damaged()}")

    def run(self):
        while self.kills < self.args.kills:
            self.sessions += 1
            killed = False
            try:
                killed = self.session()
                self.kills += killed
            except Failure as failure:
                killed = True
                self.kills += 1
                self.failures.append(f"kill {self.kills} (session {self.sessions}): {failure}")
                print("FAIL " + self.failures[-1], flush=True)
                if self.kept is None:
                    self.kept = tempfile.mkdtemp(prefix="purrvale-crash-failed-")
                    shutil.copytree(self.root, self.kept, dirs_exist_ok=True)
                if len(self.failures) >= self.args.max_failures:
                    break
            if killed and self.args.progress and self.kills % self.args.progress == 0:
                print(f"{self.kills} kills, {len(self.failures)} failures", flush=True)
        self.final_start()

    def final_start(self):
        """One whole session last: its start removes every leftover, and it quits cleanly."""
        with open(os.path.join(self.root, "game.log"), "w") as log:
            game = Game(self.args.purrvale, self.data_dir, 1, log)
            game.send("control BGSound.Playskipp", "load 1", "frames 2", "quit")
            code = game.finish()
        if code != 0:
            self.failures.append(f"the last, unkilled session exited with {code}")
        if self.files.temporaries():
            self.failures.append(f"temporary files left after the last start: {sorted(self.files.temporaries())}")

    def report(self):
        record = self.files.decode_save("player01.dat")
        landed = ", ".join(f"{count} in {phase}" for phase, count in sorted(self.phases.items()))
        print(f"{self.kills} kills ({landed}) over {self.sessions} sessions (seed {self.args.seed}); "
              f"{len(self.failures)} failures; temporary files left by kills: {self.temporaries_left} "
              f"(at most {self.peak_temporaries} at once), 0 after the last start; "
              f"board at the end: {describe(progress(record))}, {PROBE} {self.player.probe}")
        for failure in self.failures:
            print("  " + failure)
        if self.kept:
            print(f"the data directory of the first failure is kept in {self.kept}")
        shutil.rmtree(self.root, ignore_errors=True)
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--purrvale", required=True, help="the purrvale binary")
    parser.add_argument("--kills", type=int, default=int(os.environ.get("PURRVALE_CRASH_KILLS", "50")),
                        help="how many kills (default: $PURRVALE_CRASH_KILLS, else 50)")
    parser.add_argument("--seed", type=int, default=1, help="the driver's random seed")
    parser.add_argument("--max-failures", type=int, default=10, help="stop after this many failures")
    parser.add_argument("--progress", type=int, default=0, help="print a line every N kills")
    driver = Driver(parser.parse_args())
    driver.run()
    sys.exit(driver.report())

if __name__ == "__main__":
    main()
