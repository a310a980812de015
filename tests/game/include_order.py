#!/usr/bin/env python3
"""Checks that game/'s #include lines and its map in docs/architecture.md agree.

The map is the numbered list after "Inside `game/`": one item per folder, bottom first, each
ending in "(on `a/`, `b/`)" with the folders it includes (none for the bottom one) or "(on
everything above)". Every folder of game/ is on the list once; a folder names only folders above
it; it includes only itself and what it names, and everything it names.

  include_order.py ROOT    (the repository's root; exit 1 with one line per disagreement)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"game/([a-z_]+)/', re.MULTILINE)
ITEM = re.compile(r"^(\d+)\. `([a-z_]+)/`:(.*)$")
NAMED = re.compile(r"`([a-z_]+)/`")


def documented_layers(architecture):
    """The list's folders in order, each with the set it names (None: everything above)."""
    with open(architecture, encoding="utf-8") as f:
        text = f.read()
    start = text.index("Inside `game/`")
    items, current = [], None
    for line in text[start:].splitlines()[1:]:
        item = ITEM.match(line)
        if item:
            current = [item.group(2), item.group(3)]
            items.append(current)
        elif current is not None and line.startswith("   "):
            current[1] += " " + line.strip()
        elif items and not line.strip() == "":
            break
    layers = []
    for folder, description in items:
        on = description[description.rfind("(on "):] if "(on " in description else ""
        layers.append((folder, None if "everything above" in on else set(NAMED.findall(on))))
    return layers


def included_folders(game, folder):
    """The other folders of game/ that files of game/FOLDER include, each with one file that does."""
    found = {}
    for directory, _, files in os.walk(os.path.join(game, folder)):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as f:
                for included in INCLUDE.findall(f.read()):
                    if included != folder:
                        found.setdefault(included, os.path.relpath(path, os.path.dirname(game)))
    return found


def disagreements(root):
    game = os.path.join(root, "game")
    layers = documented_layers(os.path.join(root, "docs", "architecture.md"))
    order = [folder for folder, _ in layers]
    problems = []
    folders = sorted(d for d in os.listdir(game) if os.path.isdir(os.path.join(game, d)))
    for folder in folders:
        if order.count(folder) != 1:
            problems.append(f"game/{folder}/ is on the map {order.count(folder)} times, not once")
    for folder in order:
        if folder not in folders:
            problems.append(f"the map names game/{folder}/, which does not exist")
    for rank, (folder, named) in enumerate(layers):
        above = set(order[:rank])
        allowed = above if named is None else named
        for wrong in sorted((named or set()) - above):
            problems.append(f"the map has game/{folder}/ on game/{wrong}/, which is not above it")
        included = included_folders(game, folder) if folder in folders else {}
        for other, file in sorted(included.items()):
            if other not in allowed:
                problems.append(f"{file} includes game/{other}/, which the map does not give game/{folder}/")
        for unused in sorted((named or set()) - set(included)):
            problems.append(f"the map has game/{folder}/ on game/{unused}/, but nothing there includes it")
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    problems = disagreements(sys.argv[1])
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print("game/'s includes follow its map in docs/architecture.md")


if __name__ == "__main__":
    main()
