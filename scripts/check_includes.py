#!/usr/bin/env python3
"""Fails when a file of a library includes a header that the library may not see.

A library may include its own headers and those of the libraries it links, directly or
through what those pass on. Every include of a project header is spelled from the source
root ("platform/url/url.h"); a relative one ("../main/dispatch.h") or one that no library
owns is refused as well, and so is a CMake file that puts the whole source root on an
include path. What each library owns and links is read from the manifest CMake writes
when it configures (build/layers.txt).

usage: check_includes.py <layers.txt> <source root>
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
ROOT_ON_PATH = re.compile(
    r'include_directories\s*\([^)]*\$\{(PROJECT|CMAKE)_SOURCE_DIR\}"?\s*\)', re.S)


def read_manifest(path):
    libraries = {}
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            fields = dict(field.split(" ", 1) if " " in field else (field, "")
                          for field in line.rstrip("\n").split("\t")[1:])
            name = line.split("\t", 1)[0]
            libraries[name] = {key: fields.get(key, "").split() for key in ("owns", "links", "exports")}
    return libraries


def visible(libraries, name):
    """The library itself, what it links, and what those pass on, transitively."""
    seen = {name}
    pending = list(libraries[name]["links"])
    while pending:
        other = pending.pop()
        if other in seen:
            continue
        seen.add(other)
        pending.extend(libraries[other]["exports"])
    return seen


def owner(owned, path):
    """The library owning `path` (the longest owned prefix), or None."""
    best = None
    for prefix, name in owned.items():
        if path == prefix or path.startswith(prefix + "/"):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, name)
    return best[1] if best else None


def files_of(root, prefix):
    full = os.path.join(root, prefix)
    if os.path.isfile(full):
        yield prefix
        return
    for folder, _, names in os.walk(full):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


def check_sources(libraries, root):
    owned = {prefix: name for name, lib in libraries.items() for prefix in lib["owns"]}
    project_roots = {prefix.split("/", 1)[0] for prefix in owned} | {"tests", "bench"}
    problems = []
    for prefix, name in sorted(owned.items()):
        allowed = visible(libraries, name)
        for path in files_of(root, prefix):
            if owner(owned, path) != name:
                continue  # a folder inside it that another library owns
            with open(os.path.join(root, path), encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    bracket, included = match.groups()
                    where = f"{path}:{number}: {name} includes \"{included}\""
                    if bracket == "<" and included.split("/", 1)[0] not in project_roots:
                        continue  # a system or package header
                    if included.startswith(".") or "/../" in included:
                        problems.append(f"{where} by a relative path; spell it from the source root")
                        continue
                    target = owner(owned, included)
                    if target is None:
                        if bracket == '"' or os.path.exists(os.path.join(root, included)):
                            problems.append(f"{where}, which no library owns")
                    elif target not in allowed:
                        problems.append(f"{where} of {target}, which {name} does not link")
    return problems


def check_cmake(root):
    problems = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [s for s in subfolders if not s.startswith(".") and s != "build"]
        if "CMakeCache.txt" in names:
            subfolders[:] = []
            continue
        for name in names:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as text:
                    if ROOT_ON_PATH.search(text.read()):
                        problems.append(f"{os.path.relpath(path, root)}: puts the source root on an include path")
    return problems


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    libraries = read_manifest(argv[1])
    problems = check_cmake(argv[2]) + check_sources(libraries, argv[2])
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-includes: {len(problems)} include(s) break the layers")
        return 1
    print(f"check-includes: {len(libraries)} libraries, every include is declared")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
