#!/usr/bin/env python3
"""The native core's layers, bottom to top, and the check that every #include of src/ runs down.

A file of src/ may include headers of its own folder and of any folder on a lower layer; two
folders on the same layer do not include each other, and nothing includes a higher layer.

    include_layers.py SRC     prints one sentence per wrong include and ends with status 1
"""

import pathlib
import re
import sys

# The layers, bottom to top, each with the folders of src/ that it holds.
LAYERS = [
    # Results, errors, JSON, files beneath a folder, HTTP, threads: what everything stands on.
    ("base", ["base"]),
    # What the modules build on: the document library and the open folder, the trophy
    # catalogue, and the requests every publishing client sends.
    ("lower modules", ["library", "trophies", "publish_transport"]),
    # The modules: git (on the open folder), statistics (on the catalogue), the grammar
    # checker, and one client per publishing platform (on the publishing requests).
    ("modules", ["git", "statistics", "grammar", "medium", "ghost", "wordpress"]),
    # The publishing engine, above the platform clients.
    ("publish", ["publish"]),
    # The command layer: start-up, the dispatcher and the handlers of every module.
    ("main", ["main"]),
    # The GTK/WebKit window, the page's assets and the bridge.
    ("shell", ["shell"]),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".h.in")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_line(own=None):
    """The line that names the layers, bottom to top; the folder's own layer in bold."""
    names = [f"**{name}**" if name == own else name for name, _ in LAYERS]
    return "bottom to top: " + " · ".join(names) + "."


def layer_of(folder):
    """The index of the layer that holds `folder`, bottom 0, or None."""
    for index, (_, folders) in enumerate(LAYERS):
        if folder in folders:
            return index
    return None


def includes_of(text):
    """The headers a source names in its #include lines, quoted and angled alike."""
    return [match.group(2) for match in map(INCLUDE.match, text.splitlines()) if match]


def source_files(src):
    return sorted(path for path in src.rglob("*") if path.is_file() and path.name.endswith(SOURCE_SUFFIXES))


def violations(src):
    """One sentence per folder in no layer, per README that does not name the layers and per
    include that runs up a layer or across one."""
    src = pathlib.Path(src)
    found = []
    folders = sorted(entry.name for entry in src.iterdir() if entry.is_dir())
    placed = [folder for _, members in LAYERS for folder in members]
    for folder in folders:
        if layer_of(folder) is None:
            found.append(f"src/{folder} is in no layer: add it to LAYERS in tests/layers/include_layers.py")
    for folder in placed:
        if folder not in folders:
            found.append(f"LAYERS names src/{folder}, which does not exist")

    readme = src / "README.md"
    if not readme.is_file() or layer_line() not in " ".join(readme.read_text(encoding="utf-8").split()):
        found.append(f"src/README.md does not name the layers {layer_line()}")
    for folder in folders:
        layer = layer_of(folder)
        if layer is None:
            continue
        line = layer_line(LAYERS[layer][0])
        readme = src / folder / "README.md"
        if not readme.is_file() or line not in " ".join(readme.read_text(encoding="utf-8").split()):
            found.append(f"src/{folder}/README.md does not name the layers {line}")

    for path in source_files(src):
        relative = path.relative_to(src).as_posix()
        if "/" not in relative:
            found.append(f"src/{relative} is in no folder of src/, so in no layer")
            continue
        folder = relative.split("/", 1)[0]
        layer = layer_of(folder)
        if layer is None:
            continue
        for header in includes_of(path.read_text(encoding="utf-8", errors="replace")):
            # A header without a folder is the includer's own neighbour or a library's.
            if "/" not in header:
                continue
            target = header.split("/", 1)[0]
            if target == folder or target not in folders:
                continue
            target_layer = layer_of(target)
            if target_layer is None:
                continue
            if target_layer > layer:
                found.append(f"src/{relative} includes \"{header}\": up from {LAYERS[layer][0]} ({folder}) "
                             f"to {LAYERS[target_layer][0]} ({target})")
            elif target_layer == layer:
                found.append(f"src/{relative} includes \"{header}\": across {LAYERS[layer][0]}, "
                             f"from {folder} to {target}")
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = violations(argv[1])
    for sentence in found:
        print(sentence)
    if found:
        return 1
    print(f"every include of {argv[1]} runs down the layers, {layer_line()}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
