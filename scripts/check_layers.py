#!/usr/bin/env python3
"""Holds every #include "..." of the layered folders to src/layers.txt.

Usage: check_layers.py [SOURCE_ROOT]   (default: the tree this script is in)

A quoted include is looked up as the compiler looks it up here: beside the
including file, then under src/, then at the top of the tree. The folder of the
file found gives its layer. Each include that reaches a layer other than the
includer's own or one under it is printed as

    <file>:<line>: <layer> may not include <header> (<its layer>)

and so is an include that is found nowhere, or a file in a folder that has no
row of its own. The exit status is 1 when anything was printed, 2 when the
table itself is wrong.
"""
import os
import re
import sys

TABLE = os.path.join("src", "layers.txt")
INCLUDE_DIRS = ("src", ".")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class TableError(Exception):
    pass


def read_table(path):
    """The rows of the table: {layer: (folder, [layers directly under it])},
    in the order written. Every layer named under another must come earlier,
    so the table cannot hold a cycle."""
    layers = {}
    folders = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) < 2:
                raise TableError(f"{path}:{number}: a row needs a layer and a folder")
            layer, folder, over = words[0], os.path.normpath(words[1]), words[2:]
            if layer in layers:
                raise TableError(f"{path}:{number}: layer {layer} has a row already")
            if folder in folders:
                raise TableError(f"{path}:{number}: folder {folder} belongs to {folders[folder]}")
            for under in over:
                if under not in layers:
                    raise TableError(f"{path}:{number}: {layer} is over {under}, "
                                     "which has no row above this one")
            layers[layer] = (folder, over)
            folders[folder] = layer
    return layers


def allowed_layers(layers):
    """{layer: the set of layers it may use}: itself and everything under it."""
    allowed = {}
    for layer, (_, over) in layers.items():  # rows come bottom to top
        allowed[layer] = {layer}.union(*(allowed[u] for u in over))
    return allowed


def source_files(root, folder):
    directory = os.path.join(root, folder)
    if not os.path.isdir(directory):
        return []
    return sorted(os.path.join(folder, name) for name in os.listdir(directory)
                  if name.endswith(SOURCE_SUFFIXES)
                  and os.path.isfile(os.path.join(directory, name)))


def folders_without_row(root, layers):
    """Folders under a layer's folder that hold sources but have no row."""
    known = {folder for folder, _ in layers.values()}
    missing = set()
    for folder in known:
        for path, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs[:] = [d for d in subdirs if not d.startswith(".")]
            relative = os.path.normpath(os.path.relpath(path, root))
            if relative not in known and any(f.endswith(SOURCE_SUFFIXES) for f in files):
                missing.add(relative)
    return sorted(missing)


def resolve(root, includer, header):
    """The included file, relative to root, as the compiler finds it; None when
    it is nowhere."""
    for base in (os.path.dirname(includer),) + INCLUDE_DIRS:
        candidate = os.path.normpath(os.path.join(base, header))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check(root):
    """The faults of the tree at root, one line each."""
    layers = read_table(os.path.join(root, TABLE))
    allowed = allowed_layers(layers)
    layer_of_folder = {folder: layer for layer, (folder, _) in layers.items()}
    faults = [f"{folder}: folder in no layer (add a row to {TABLE})"
              for folder in folders_without_row(root, layers)]
    for layer, (folder, _) in layers.items():
        for path in source_files(root, folder):
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    found = resolve(root, path, header)
                    if found is None:
                        faults.append(f"{path}:{number}: {header} is found nowhere")
                        continue
                    target = layer_of_folder.get(os.path.dirname(found))
                    if target is None:
                        faults.append(f"{path}:{number}: {layer} may not include {header} "
                                      "(no layer)")
                    elif target not in allowed[layer]:
                        faults.append(f"{path}:{number}: {layer} may not include {header} "
                                      f"({target})")
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    try:
        faults = check(root)
    except TableError as e:
        print(e, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
