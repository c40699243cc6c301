#!/usr/bin/env python3
"""Keeps the rooms of Sources/ in their order.

Reads the list of rooms from the "Layout" section of docs/ARCHITECTURE.md
(top room first) and checks, for every C++ file under Sources/:

  * the file lies in a room (the longest listed folder that contains it);
  * each `#include "…"` that names a file under Sources/ names one of the
    same room or of a room listed below it;
  * no CMakeLists.txt under Sources/ reaches into another folder ("../"), so
    each room's library is built from its own files only;
  * a folder with its own CMakeLists.txt is a listed room, or only adds
    subfolders.

Usage: check_layering.py <source root>. Prints every violation and exits 1
when there is one.
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ROOM_LINE = re.compile(r"^(Sources/\S+?)/?\s")


def rooms_from_architecture(text):
    """The rooms in the order of the Layout section's first list."""
    section = text.split("\n## Layout", 1)
    if len(section) < 2:
        raise SystemExit("docs/ARCHITECTURE.md has no Layout section")
    body = section[1].split("\n## ", 1)[0]
    blocks = body.split("```")
    if len(blocks) < 3:
        raise SystemExit("the Layout section has no list of rooms")
    rooms = []
    for line in blocks[1].splitlines():
        match = ROOM_LINE.match(line + " ")
        if match:
            rooms.append(match.group(1).rstrip("/"))
    if not rooms:
        raise SystemExit("the Layout section's list names no room under Sources/")
    return rooms


def room_of(relative, rooms):
    best = None
    for room in rooms:
        if relative == room or relative.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    root = pathlib.Path(sys.argv[1]).resolve()
    rooms = rooms_from_architecture((root / "docs" / "ARCHITECTURE.md").read_text(encoding="utf-8"))
    rank = {room: index for index, room in enumerate(rooms)}
    sources = root / "Sources"
    problems = []

    for path in sorted(sources.rglob("*")):
        if not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        folder = path.parent.relative_to(root).as_posix()
        if path.name == "CMakeLists.txt":
            text = path.read_text(encoding="utf-8")
            code = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
            if "../" in code:
                problems.append(f"{relative}: builds files of another folder (\"../\")")
            if folder not in rank and re.search(r"\b(tessaline_add_library|add_library|qt_add_library|add_executable|qt_add_executable)\s*\(", code):
                problems.append(f"{relative}: {folder} builds a library but is not a room of docs/ARCHITECTURE.md")
            continue
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        room = room_of(relative, rooms)
        if room is None:
            problems.append(f"{relative}: lies in no room of docs/ARCHITECTURE.md")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if not (sources / target).is_file():
                continue  # a generated header, or one of the file's own folder
            target_room = room_of("Sources/" + target, rooms)
            if target_room is None:
                problems.append(f"{relative}:{number}: includes {target}, which lies in no room")
            elif rank[target_room] < rank[room]:
                problems.append(f"{relative}:{number}: {room} includes {target} of {target_room}, a room above it")

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layering problem(s); the order of the rooms is in docs/ARCHITECTURE.md (Layout)")
        return 1
    print(f"{len(rooms)} rooms, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
