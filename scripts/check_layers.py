#!/usr/bin/env python3
"""Fails when a source file includes a folder its layer may not reach.

Layers point one way: the plug-in (host <- render <- effect <- registration)
stands alone; the hosts stand on util <- refhost <- imageio <- tool/run <-
tool/preview <- tool, with util <- imageio/png <- imageio, and the frei0r
filter on refhost. Tests, benchmarks, fuzz targets and samples may reach
anything.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Each folder, the most specific first, and the folders its files may include.
ALLOWED = [
    ("host", {"host"}),
    ("render", {"host", "render"}),
    ("effect", {"host", "render", "effect"}),
    ("registration", {"host", "render", "effect", "registration"}),
    ("util", {"util"}),
    ("refhost", {"host", "util", "refhost"}),
    ("imageio/png", {"util", "imageio/png"}),
    ("imageio", {"host", "util", "refhost", "imageio/png", "imageio"}),
    ("tool/run", {"host", "util", "refhost", "imageio/png", "imageio", "tool/run"}),
    ("tool/preview",
     {"host", "util", "refhost", "imageio/png", "imageio", "tool/run", "tool/preview"}),
    ("tool", {"host", "util", "refhost", "imageio/png", "imageio", "tool/run", "tool/preview",
              "tool"}),
    ("frei0r", {"host", "util", "refhost", "frei0r"}),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, folders):
    """The most specific listed folder that holds `path`, or None."""
    for folder in sorted(folders, key=len, reverse=True):
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def main():
    layers = dict(ALLOWED)
    failures = []
    for source in sorted(ROOT.rglob("*")):
        if source.suffix not in (".h", ".cpp") or "build" in source.relative_to(ROOT).parts[:1]:
            continue
        relative = source.relative_to(ROOT).as_posix()
        layer = folder_of(relative, layers)
        if layer is None:
            continue
        for included in INCLUDE.findall(source.read_text(errors="replace")):
            target = folder_of(included, layers)
            if target is not None and target not in layers[layer]:
                failures.append(f"{relative}: includes {included}, which {layer}/ may not reach")
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} include(s) against the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
