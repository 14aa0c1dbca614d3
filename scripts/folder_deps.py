#!/usr/bin/env python3
"""Prints the include arrows between the project's source folders and fails
(status 1) when an arrow runs against the floors below: up to a higher
floor, sideways between two folders of one floor, out of a program that may
use only the platform, or round a loop. Each offending arrow is printed with
the files that make it. A source folder the floors do not name is an error
too, so a new folder is placed on purpose.

    python3 scripts/folder_deps.py [repository root]

A new folder: add it to the floor of what it is (a folder of one floor may
include the floors below it, never its own or one above).
"""
import collections
import os
import re
import sys

# From the top: a folder includes only folders of the floors below its own.
FLOORS = [
    # start-up: the application object, command line, hand-over, dispatch
    ['converter/shell', 'syncmeter', 'browserhelper'],
    # the pages
    ['converter/convert/ui', 'converter/video/ui', 'converter/channels/ui'],
    # the shared widgets, and the display-free engines behind the pages
    ['converter/sheet', 'converter/convert/engine', 'converter/video/engine'],
    # the conversions and the web channels
    ['converter/video', 'converter/channels'],
    ['converter/video/ffmpeg', 'converter/server'],
    ['converter/video/frame', 'converter/web', 'converter/convert'],
    ['converter/pdb'],
    # the Linux layers: programs over them, then the areas, lowest last
    ['platform/hotsync/tool'],
    ['platform/hotsync', 'platform/settings', 'platform/process', 'platform/handoff',
     'platform/syncmeter', 'platform/window', 'platform/dib', 'platform/threads'],
    ['platform/fs', 'platform/net'],
    ['platform/log', 'platform/text'],
]

# Programs of their own beside the converter: whatever their floor, they
# include only folders under these.
ONLY = {
    'syncmeter': ('platform/',),
    'browserhelper': ('platform/',),
}

TOP = ['converter', 'platform', 'syncmeter', 'browserhelper']
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def source_folders(root):
    files = {}
    for top in TOP:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith(('.h', '.hpp', '.c', '.cpp')):
                    path = os.path.relpath(os.path.join(folder, name), root)
                    files[path] = os.path.dirname(path)
    return files


def include_arrows(root, files):
    """Arrows between folders, each with the files that include across it."""
    arrows = collections.defaultdict(lambda: collections.defaultdict(list))
    for path, folder in sorted(files.items()):
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            candidates = [included, os.path.normpath(os.path.join(folder, included))]
            target = next((c for c in candidates if c in files), None)
            if target and files[target] != folder:
                arrows[folder][files[target]].append(f'{path} includes {target}')
    return arrows


def loops(arrows):
    """Strongly connected groups of more than one folder (Tarjan)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]
    nodes = set(arrows) | {b for bs in arrows.values() for b in bs}

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(arrows.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return groups


def floor_of():
    floors = {}
    for number, floor in enumerate(FLOORS):
        for folder in floor:
            assert folder not in floors, f'{folder} is on two floors'
            floors[folder] = number
    return floors


def against_the_floors(arrows, floors):
    """(arrow, why) for every arrow that does not run down."""
    wrong = []
    for a in sorted(arrows):
        for b in sorted(arrows[a]):
            program = next((p for p in ONLY if a == p or a.startswith(p + '/')), None)
            if program and not b.startswith(ONLY[program]):
                wrong.append((a, b, f'{program} includes only {", ".join(ONLY[program])}'))
            elif floors[b] < floors[a]:
                wrong.append((a, b, f'up from floor {floors[a] + 1} to floor {floors[b] + 1}'))
            elif floors[b] == floors[a]:
                wrong.append((a, b, f'sideways on floor {floors[a] + 1}'))
    return wrong


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    files = source_folders(root)
    arrows = include_arrows(root, files)
    for a in sorted(arrows):
        for b in sorted(arrows[a]):
            print(f'{a} -> {b}')

    floors = floor_of()
    unknown = sorted(set(files.values()) - set(floors))
    for folder in unknown:
        print(f'UNKNOWN FOLDER: {folder} is on no floor: add it to FLOORS in scripts/folder_deps.py',
              file=sys.stderr)
    if unknown:
        return 1

    wrong = against_the_floors(arrows, floors)
    for a, b, why in wrong:
        print(f'AGAINST THE FLOORS: {a} -> {b} ({why})', file=sys.stderr)
        for reason in arrows[a][b]:
            print(f'  {reason}', file=sys.stderr)

    groups = loops(arrows)
    for group in groups:
        members = set(group)
        print('LOOP: ' + ', '.join(group), file=sys.stderr)
        for a in group:
            for b in sorted(set(arrows[a]) & members):
                print(f'  {a} -> {b}', file=sys.stderr)
    return 1 if wrong or groups else 0


if __name__ == '__main__':
    sys.exit(main())
