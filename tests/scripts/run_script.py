#!/usr/bin/env python3
"""Runs a harness script against the purrvale binary in a fresh data directory and checks it.

Besides harness commands a script may hold, in comments (the directives before a run of the game
take effect before that run starts):
  #! save NAME {json}   write a board save file NAME (MS-NRBF) from a record
                        {"coinss":…, "catsOnBoard":[text or null…], "boardwidth":…, "boardheight":…,
                        "Level":…}
  #! write NAME TEXT    write TEXT as the bytes of file NAME
  #! include NAME       the harness lines of file NAME (beside the script) in this place
  #! restart            end this run of the game (it quits) and start another on the same directory
  #! service [ARGS…]     use the game service of --against (once, from this run on) and, with ARGS,
                        run them in order: "post PATH NAME=VALUE…" posts a form to the service,
                        "down" takes it off the network until "up" brings it back (same address,
                        same data), anything else is an admin command over the service's data
                        ("links set --contact URL", "orders complete 1")
  #> EXPRESSION         a Python expression that must be true once every run has finished

A script that uses the service also expects, once every run has finished, that no account is marked
for review: a fair player's reports never look unpaid to the service's earn check (on, as by default).

In the harness lines, {{EXPRESSION}} stands for the value of the expression over the dumps of the
runs before (type {{d[0]['prefs']['fbserverreference']}}: the code the first run's account got).

--against names the service: "sqlite" (default) starts purrvale-server (with the demo catalogue) on a
loopback port of its own over an SQLite folder and points the game at it with ServiceBaseUrl; "postgres" does the same over a
scratch database of the cluster that PURRVALE_TEST_PG_URL names; "embedded" leaves ServiceBaseUrl
unset, so the game runs its own service over the "service" folder of its data directory.

With --screenshot FILE the last run draws its scene into FILE (a PNG) once its lines have run, instead
of running headless (the runs before it log in with the stand-in's settings, as headless runs do), and a script needs no expectations: this is how `make screens` draws the
pictures of the README and docs/ from the scripts beside them.

Expressions see: d (every dump line, in order, as dicts), obj(dump, path), cells(dump) (a dict
{(x, y): tag}), save(NAME="player01.dat") (the file as `purrvale save show` prints it), exists(NAME),
read(NAME) (bytes), near(a, b), logs(dump=None) (log lines of one dump or of all), and
service(COMMAND) (what the admin command prints, e.g. service("accounts list")).
"""
import argparse
import json
import os
import re
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import urllib.request
import uuid


class Service:
    """The game service a script runs against: purrvale-server on a loopback port of its own over
    the store options given (`--data-dir DIR` or `--database URL`), or, embedded, the game's own
    service over that folder."""

    listening = "purrvale-server listening on 127.0.0.1:"

    def __init__(self, binary, store, embedded):
        self.binary, self.store, self.embedded = binary, store, embedded
        self.process, self.url, self.unreachable = None, None, None
        if not embedded:
            self.up()

    def settings(self):
        """The options that point a run of the game at the service as it is now."""
        url = self.unreachable or self.url
        return ["--set", "ServiceBaseUrl=" + url] if url else []

    def up(self):
        self.unreachable = None
        if self.embedded or self.process is not None:
            return
        # Back at the address the game already knows.
        listen = self.url.split("//", 1)[1] if self.url else "127.0.0.1:0"
        # With the demo catalogue, as the embedded service has it.
        # Open, as a service for clients without sessions: the game's calls go without one.
        self.process = subprocess.Popen([self.binary, "serve", "--listen", listen, "--threads", "2", "--demo",
                                         "--auth", "open", *self.store],
                                        stderr=subprocess.PIPE, text=True)
        for line in self.process.stderr:
            if line.startswith(self.listening):
                self.url = "http://127.0.0.1:" + line[len(self.listening):].split()[0]
                break
        else:
            sys.exit(f"purrvale-server did not start (exit {self.process.wait()})")
        # Keep reading its log so a full pipe never stalls it.
        threading.Thread(target=lambda stream=self.process.stderr: [None for _ in stream], daemon=True).start()

    def down(self):
        if self.embedded:
            # The game's own service cannot be stopped from outside: point the game at a port
            # where nothing listens instead.
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.unreachable = f"http://127.0.0.1:{probe.getsockname()[1]}"
        else:
            self.stop()

    def run(self, words):
        if words == ["down"]:
            return self.down()
        if words == ["up"]:
            return self.up()
        if words[0] == "post":
            if self.process is None:
                raise AssertionError("post: no purrvale-server runs (embedded or down)")
            return self.post(words[1], dict(w.split("=", 1) for w in words[2:]))
        done = subprocess.run([self.binary, *words, *self.store], capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"purrvale-server {' '.join(words)}: {done.stderr.strip()}")
        return done.stdout

    def post(self, path, fields):
        boundary = uuid.uuid4().hex
        body = b"".join(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'
                        .encode() for name, value in fields.items()) + f"--{boundary}--\r\n".encode()
        request = urllib.request.Request(self.url + path, data=body, method="POST",
                                         headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.read().decode()

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait(timeout=30)
            self.process = None


class ScratchDatabase:
    """A database of its own on the PostgreSQL cluster at `cluster_url`, dropped at the end."""

    def __init__(self, cluster_url):
        self.cluster_url = cluster_url
        self.name = "purrvale_script_" + uuid.uuid4().hex[:16]
        self.psql(f"CREATE DATABASE {self.name}")
        # The cluster URL with this database in its path ("postgresql://?service=x" has none yet).
        head, _, query = cluster_url.partition("?")
        scheme, _, rest = head.partition("://")
        self.url = f"{scheme}://{rest.split('/', 1)[0]}/{self.name}" + (f"?{query}" if query else "")

    def psql(self, sql):
        done = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", self.cluster_url, "-c", sql],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"psql {sql}: {done.stderr.strip()}")

    def drop(self):
        self.psql(f"DROP DATABASE IF EXISTS {self.name} WITH (FORCE)")


def text_bytes(value):
    data = value.encode("utf-8")
    length = len(data)
    prefix = bytearray()
    while True:
        byte = length & 0x7F
        length >>= 7
        prefix.append(byte | (0x80 if length else 0))
        if not length:
            return bytes(prefix) + data


def encode_board_save(record):
    """One MS-NRBF message of a SaveDataa record, as the game writes it."""
    out = bytearray(struct.pack("<BiiiI", 0, 1, -1, 1, 0))
    out += struct.pack("<Bi", 12, 2) + text_bytes("PurrvaleGame, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null")
    out += struct.pack("<Bi", 5, 1) + text_bytes("SaveDataa") + struct.pack("<i", 5)
    for name in ("coinss", "catsOnBoard", "boardwidth", "boardheight", "Level"):
        out += text_bytes(name)
    out += bytes([0, 6, 0, 0, 0]) + bytes([8, 8, 8, 8]) + struct.pack("<i", 2)
    out += struct.pack("<i", record["coinss"]) + struct.pack("<Bi", 9, 3)
    out += struct.pack("<iii", record["boardwidth"], record["boardheight"], record["Level"])
    cats = record["catsOnBoard"]
    out += struct.pack("<Bii", 17, 3, len(cats))
    next_id = 4
    for entry in cats:
        if entry is None:
            out += bytes([10])
        else:
            out += struct.pack("<Bi", 6, next_id) + text_bytes(entry)
            next_id += 1
    out += bytes([11])
    return bytes(out)


def fill_in(line, names):
    """The line with each {{EXPRESSION}} replaced by its value over the dumps of the runs before."""
    return re.sub(r"\{\{(.+?)\}\}", lambda m: str(eval(m.group(1), names)), line)


def parse(script_path):
    """The runs of the game, each its directives and its lines, and the expectations."""
    runs, checks = [([], [])], []
    with open(script_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            setup, lines = runs[-1]
            if stripped.startswith("#!"):
                words = stripped[2:].split(None, 2)
                if words and words[0] == "restart":
                    runs.append(([], []))
                elif words and words[0] == "service":
                    setup.append(("service", shlex.split(stripped[2:])[1:], None))
                elif len(words) == 3 and words[0] in ("save", "write"):
                    setup.append((words[0], words[1], words[2]))
                elif len(words) == 2 and words[0] == "include":
                    with open(os.path.join(os.path.dirname(script_path), words[1]), encoding="utf-8") as part:
                        lines += part.readlines()
                else:
                    sys.exit(f"{script_path}:{number}: unknown directive '{stripped}'")
            elif stripped.startswith("#>"):
                checks.append((number, stripped[2:].strip()))
            else:
                lines.append(line)
    return runs, checks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--purrvale", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--server", help="the purrvale-server binary, for scripts with '#! service'")
    parser.add_argument("--against", choices=("sqlite", "postgres", "embedded"), default="sqlite",
                        help="the service of '#! service' (see above)")
    parser.add_argument("--screenshot", help="draw the last run's scene into this PNG file (see above)")
    args = parser.parse_args()

    runs, checks = parse(args.script)
    data_dir = tempfile.mkdtemp(prefix="purrvale-script-")
    service = None
    database = None
    dumps = []

    def start_service():
        nonlocal database
        if args.against == "embedded":
            return Service(args.server, ["--data-dir", os.path.join(data_dir, "service")], embedded=True)
        if args.against == "postgres":
            cluster = os.environ.get("PURRVALE_TEST_PG_URL")
            if not cluster:
                sys.exit("--against postgres: PURRVALE_TEST_PG_URL names no cluster")
            database = ScratchDatabase(cluster)
            return Service(args.server, ["--database", database.url], embedded=False)
        return Service(args.server, ["--data-dir", tempfile.mkdtemp(prefix="service-", dir=data_dir)], embedded=False)

    def obj(dump, path):
        for o in dump["objects"]:
            if o["path"] == path:
                return o
        raise AssertionError(f"no object '{path}' in dump {dumps.index(dump)}")

    def cells(dump):
        return {(x, y): tag for x, y, tag in dump["board"]["cells"]}

    def save(name="player01.dat"):
        shown = subprocess.run([args.purrvale, "save", "show", os.path.join(data_dir, name)],
                               capture_output=True, text=True)
        if shown.returncode != 0:
            raise AssertionError(f"save show {name}: {shown.stderr.strip()}")
        return json.loads(shown.stdout)

    def exists(name):
        return os.path.exists(os.path.join(data_dir, name))

    def read(name):
        with open(os.path.join(data_dir, name), "rb") as f:
            return f.read()

    def near(a, b, eps=1e-3):
        if isinstance(a, (list, tuple)):
            return len(a) == len(b) and all(near(x, y, eps) for x, y in zip(a, b))
        return abs(a - b) <= eps

    def logs(dump=None):
        return dump["log"] if dump is not None else [line for dp in dumps for line in dp["log"]]

    def service_says(command):
        return service.run(shlex.split(command))

    names = dict(d=dumps, obj=obj, cells=cells, save=save, exists=exists, read=read, near=near, logs=logs,
                 service=service_says)

    try:
        for index, (setup, lines) in enumerate(runs):
            for kind, name, value in setup:
                if kind == "service":
                    if service is None:
                        service = start_service()
                    if name:
                        service.run(name)
                    continue
                content = encode_board_save(json.loads(value)) if kind == "save" else value.encode("utf-8")
                with open(os.path.join(data_dir, name), "wb") as f:
                    f.write(content)
            segment = os.path.join(data_dir, f"run{index}.script.txt")
            with open(segment, "w", encoding="utf-8") as f:
                f.writelines(fill_in(line, names) for line in lines)
            last = index == len(runs) - 1
            mode = ["--screenshot", args.screenshot, "--frames", "2"] if args.screenshot and last else ["--headless"]
            result = subprocess.run(
                [args.purrvale, *mode, "--script", segment, "--data-dir", data_dir, "--seed", args.seed,
                 *(service.settings() if service else [])],
                capture_output=True, text=True, timeout=600)
            os.remove(segment)
            if result.returncode != 0:
                sys.exit(f"run {index + 1} exited with {result.returncode}:\n{result.stderr}")
            dumps += [json.loads(l) for l in result.stdout.splitlines() if l.startswith("{")]

        failed = 0
        for number, expression in checks:
            try:
                ok = eval(expression, names)
                reason = "" if ok else "is false"
            except Exception as error:  # a failing lookup is a failed check, with its message
                ok, reason = False, f"raised {type(error).__name__}: {error}"
            if not ok:
                failed += 1
                print(f"{args.script}:{number}: expectation {reason}: {expression}")
        if not checks and not args.screenshot:
            sys.exit(f"{args.script}: no expectations ('#>' lines)")
        if service is not None:
            marked = service.run(["accounts", "review", "list", "--format", "json"])
            if json.loads(marked):
                failed += 1
                print(f"{args.script}: the service marked an account for review: {marked.strip()}")
        if failed:
            sys.exit(1)
        print(f"{len(checks)} expectations hold over {len(dumps)} dumps")
    finally:
        if service is not None:
            service.stop()
        if database is not None:
            database.drop()
        shutil.rmtree(data_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
