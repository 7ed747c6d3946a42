#!/usr/bin/env python3
"""Fails when a native room includes a room above it (or one beside it, of the same rank)."""
import os
import re
import sys

# Lowest first; the rooms of one rank include none of each other.
RANKS = [
    ["util"],
    ["app", "net", "process"],
    ["store", "velvideo", "desktop", "analytics", "updater", "analysis/provider", "analysis/model"],
    ["analysis/protocol"],
    ["analysis/engine", "analysis/decode"],
    ["analysis/infer"],
    ["analysis/run"],
    ["analysis"],
    ["export"],
    ["commands"],
    ["shell"],
    ["main"],
]
RANK = {room: rank for rank, rooms in enumerate(RANKS) for room in rooms}
GENERATED = {"build_settings"}


def room_of(parts):
    """The room of a path under src/, as parts ("analysis", "run", "run.cpp")."""
    if len(parts) == 1:
        return os.path.splitext(parts[0])[0]
    if parts[0] == "analysis" and len(parts) > 2:
        return "analysis/" + parts[1]
    return parts[0]


def main(src):
    problems = []
    for root, _, files in os.walk(src):
        for name in files:
            path = os.path.join(root, name)
            room = room_of(os.path.relpath(path, src).split(os.sep))
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                    if not m:
                        continue
                    target = room_of(m.group(1).split("/"))
                    if target == room or target in GENERATED:
                        continue
                    if room not in RANK or target not in RANK:
                        problems.append(f"{path}:{number}: room {room if room not in RANK else target} has no place in the order")
                    elif RANK[target] >= RANK[room]:
                        problems.append(f"{path}:{number}: {room} includes {target}, a room {'beside' if RANK[target] == RANK[room] else 'above'} it")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
