#!/usr/bin/env python3
"""Which headers are internal to their module, and moving them there.

A module is a folder whose CMakeLists.txt declares a library with
zvk_library(NAME ...). A header is internal when only files of its own module
include it (tests and fuzz/bench targets of that module count as its own).

  scripts/header_layout.py list      # modules, internal and public headers
  scripts/header_layout.py check     # fails when a file includes another
                                     # module's internal/ header
  scripts/header_layout.py apply     # moves internal headers to internal/ and
                                     # rewrites every include to the module
                                     # path ("zvk_advanced/der.h")

`apply` prints the include roots that the libraries must export afterwards
(the parent folder of each module, so that "module/header.h" resolves).
"""
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
INCLUDE = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"', re.M)
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")


def tracked_files():
    out = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True,
                         check=True).stdout.split()
    return [f for f in out if f.endswith(SOURCE_EXT)]


def modules():
    found = {}
    for path in subprocess.run(["git", "ls-files", "*CMakeLists.txt"], cwd=ROOT,
                               capture_output=True, text=True, check=True).stdout.split():
        text = open(os.path.join(ROOT, path), encoding="utf-8").read()
        match = re.search(r"zvk_library\(\s*NAME\s+(\w+)", text)
        if match:
            found[os.path.dirname(path)] = match.group(1)
    return found


def module_of(path, mods):
    best = None
    for folder in mods:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def owner_of_includer(path, mods):
    """Tests, fuzz and bench files name the module they exercise by folder."""
    return module_of(path, mods) or os.path.dirname(path) or "."


def header_index(files, mods):
    """Maps the text an include uses to the header's path."""
    index = {}
    for f in files:
        if not f.endswith((".h", ".hpp")):
            continue
        module = module_of(f, mods)
        if module is None:
            continue
        relative = os.path.relpath(f, module)
        # "zvk_base/x.h" under include/, otherwise the bare name.
        key = relative[len("include/"):] if relative.startswith("include/") else relative
        index.setdefault(key, []).append(f)
    return index


def analyse():
    mods = modules()
    files = tracked_files()
    index = header_index(files, mods)
    users = {}
    for f in files:
        text = open(os.path.join(ROOT, f), encoding="utf-8", errors="replace").read()
        for _, name in INCLUDE.findall(text):
            key = name.split("/internal/")[-1] if "/internal/" in name else name
            for candidate in (key, os.path.basename(key)):
                for header in index.get(candidate, []):
                    users.setdefault(header, set()).add(owner_of_includer(f, mods))
    result = {}
    for key, headers in index.items():
        for header in headers:
            module = module_of(header, mods)
            outside = sorted(u for u in users.get(header, set()) if u != module)
            result[header] = (module, outside)
    return mods, result


def cmd_list():
    mods, result = analyse()
    for module in sorted(mods):
        internal = [h for h, (m, out) in sorted(result.items()) if m == module and not out]
        public = [h for h, (m, out) in sorted(result.items()) if m == module and out]
        print(f"{module} ({mods[module]}): {len(internal)} internal, {len(public)} public")
        for h in internal:
            print(f"  internal  {os.path.basename(h)}")
        for h in public:
            outside = ", ".join(result[h][1])
            print(f"  public    {os.path.basename(h)}  <- {outside}")


def cmd_check():
    bad = 0
    mods = modules()
    headers = set(header_index(tracked_files(), mods))
    for f in tracked_files():
        text = open(os.path.join(ROOT, f), encoding="utf-8", errors="replace").read()
        for _, name in INCLUDE.findall(text):
            if "/" not in name and name in headers:
                print(f"{f}: includes {name} without its module path")
                bad += 1
                continue
            if "/internal/" not in name:
                continue
            target_module = name.split("/internal/")[0]
            own = module_of(f, mods)
            if own is None or os.path.basename(own) != target_module:
                print(f"{f}: includes another module's internal header {name}")
                bad += 1
    return 1 if bad else 0


def cmd_apply():
    mods, result = analyse()
    moves = {}
    for header, (module, outside) in result.items():
        relative = os.path.relpath(header, module)
        if relative.startswith("include/"):
            continue  # already under its module path
        name = os.path.basename(module)
        target = (os.path.join(module, "internal", relative) if not outside
                  else header)
        include_text = (f"{name}/internal/{relative}" if not outside else f"{name}/{relative}")
        moves[relative] = (header, target, include_text)
    for header, target, _ in moves.values():
        if header != target:
            os.makedirs(os.path.join(ROOT, os.path.dirname(target)), exist_ok=True)
            subprocess.run(["git", "mv", header, target], cwd=ROOT, check=True)
    for f in tracked_files():
        path = os.path.join(ROOT, f)
        text = open(path, encoding="utf-8").read()

        def rewrite(match):
            name = match.group(2)
            entry = moves.get(name) or moves.get(os.path.basename(name))
            return match.group(1) + '"' + entry[2] + '"' if entry else match.group(0)

        new_text = INCLUDE.sub(rewrite, text)
        if new_text != text:
            open(path, "w", encoding="utf-8").write(new_text)
    roots = sorted({os.path.dirname(m) or "." for m in mods})
    print("include roots the libraries must export:", " ".join(roots))
    return 0


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else "list"
    sys.exit({"list": lambda: cmd_list() or 0, "check": cmd_check, "apply": cmd_apply}[command]())
