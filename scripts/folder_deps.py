#!/usr/bin/env python3
"""Prints the include arrows between the project's source folders and fails
(status 1) when folders include each other, directly or through a longer
loop, printing the arrows of each loop.

    python3 scripts/folder_deps.py [repository root]
"""
import collections
import os
import re
import sys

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
    arrows = collections.defaultdict(set)
    for path, folder in files.items():
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            candidates = [included, os.path.normpath(os.path.join(folder, included))]
            target = next((c for c in candidates if c in files), None)
            if target and files[target] != folder:
                arrows[folder].add(files[target])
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


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    arrows = include_arrows(root, source_folders(root))
    for a in sorted(arrows):
        for b in sorted(arrows[a]):
            print(f'{a} -> {b}')
    groups = loops(arrows)
    for group in groups:
        members = set(group)
        print('LOOP: ' + ', '.join(group), file=sys.stderr)
        for a in group:
            for b in sorted(arrows[a] & members):
                print(f'  {a} -> {b}', file=sys.stderr)
    return 1 if groups else 0


if __name__ == '__main__':
    sys.exit(main())
