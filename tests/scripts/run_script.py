#!/usr/bin/env python3
"""Runs a harness script against the purrvale binary in a fresh data directory and checks it.

Besides harness commands a script may hold, in comments:
  #! save NAME {json}   before the first run, write a board save file NAME (MS-NRBF) from a record
                        {"coinss":…, "catsOnBoard":[text or null…], "boardwidth":…, "boardheight":…,
                        "Level":…}
  #! write NAME TEXT    before the first run, write TEXT as the bytes of file NAME
  #! restart            end this run of the game (it quits) and start another on the same directory
  #! service [ARGS…]     before the first run, start purrvale-server on a loopback port of its own
                        (once) and point the game at it; with ARGS, also run them in order:
                        "post PATH NAME=VALUE…" posts a form to the service, anything else is an
                        admin command over the service's data ("links set --contact URL")
  #> EXPRESSION         a Python expression that must be true once every run has finished

Expressions see: d (every dump line, in order, as dicts), obj(dump, path), cells(dump) (a dict
{(x, y): tag}), save(NAME="player01.dat") (the file as `purrvale save show` prints it), exists(NAME),
read(NAME) (bytes), near(a, b), logs(dump=None) (log lines of one dump or of all), and
service(COMMAND) (what the admin command prints, e.g. service("accounts list")).
"""
import argparse
import json
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import urllib.request
import uuid


class Service:
    """purrvale-server serving an SQLite folder on an ephemeral loopback port."""

    listening = "purrvale-server listening on 127.0.0.1:"

    def __init__(self, binary, folder):
        self.binary, self.folder = binary, folder
        self.process = subprocess.Popen(
            [binary, "serve", "--listen", "127.0.0.1:0", "--threads", "2", "--data-dir", folder],
            stderr=subprocess.PIPE, text=True)
        for line in self.process.stderr:
            if line.startswith(self.listening):
                self.url = "http://127.0.0.1:" + line[len(self.listening):].split()[0]
                break
        else:
            sys.exit(f"purrvale-server did not start (exit {self.process.wait()})")
        # Keep reading its log so a full pipe never stalls it.
        threading.Thread(target=lambda: [None for _ in self.process.stderr], daemon=True).start()

    def run(self, words):
        if words[0] == "post":
            return self.post(words[1], dict(w.split("=", 1) for w in words[2:]))
        done = subprocess.run([self.binary, *words, "--data-dir", self.folder], capture_output=True, text=True)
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
        self.process.terminate()
        self.process.wait(timeout=30)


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


def parse(script_path):
    setup, runs, checks = [], [[]], []
    with open(script_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if stripped.startswith("#!"):
                words = stripped[2:].split(None, 2)
                if words and words[0] == "restart":
                    runs.append([])
                elif words and words[0] == "service":
                    setup.append(("service", shlex.split(stripped[2:])[1:], None))
                elif len(words) == 3 and words[0] in ("save", "write"):
                    setup.append((words[0], words[1], words[2]))
                else:
                    sys.exit(f"{script_path}:{number}: unknown directive '{stripped}'")
            elif stripped.startswith("#>"):
                checks.append((number, stripped[2:].strip()))
            else:
                runs[-1].append(line)
    return setup, runs, checks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--purrvale", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--server", help="the purrvale-server binary, for scripts with '#! service'")
    args = parser.parse_args()

    setup, runs, checks = parse(args.script)
    data_dir = tempfile.mkdtemp(prefix="purrvale-script-")
    service = None
    settings = []
    try:
        for kind, name, value in setup:
            if kind == "service":
                if service is None:
                    service = Service(args.server, tempfile.mkdtemp(prefix="service-", dir=data_dir))
                    settings = ["--set", "ServiceBaseUrl=" + service.url]
                if name:
                    service.run(name)
                continue
            content = encode_board_save(json.loads(value)) if kind == "save" else value.encode("utf-8")
            with open(os.path.join(data_dir, name), "wb") as f:
                f.write(content)
        dumps = []
        for index, lines in enumerate(runs):
            segment = os.path.join(data_dir, f"run{index}.script.txt")
            with open(segment, "w", encoding="utf-8") as f:
                f.writelines(lines)
            result = subprocess.run(
                [args.purrvale, "--headless", "--script", segment, "--data-dir", data_dir, "--seed", args.seed,
                 *settings],
                capture_output=True, text=True, timeout=600)
            os.remove(segment)
            if result.returncode != 0:
                sys.exit(f"run {index + 1} exited with {result.returncode}:\n{result.stderr}")
            dumps += [json.loads(l) for l in result.stdout.splitlines() if l.startswith("{")]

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
        if not checks:
            sys.exit(f"{args.script}: no expectations ('#>' lines)")
        if failed:
            sys.exit(1)
        print(f"{len(checks)} expectations hold over {len(dumps)} dumps")
    finally:
        if service is not None:
            service.stop()
        shutil.rmtree(data_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
