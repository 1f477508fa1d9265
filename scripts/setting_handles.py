#!/usr/bin/env python3
"""Setting handles that do not follow the naming rule of CONTRIBUTING.md.

A setting handle is a file-scope eSet<T> object made with its key
(`eSet<int> s_maxDepth("zvk_der_maxDepth", 64);`). Its name is `s_name` when
only its own file uses it and `g_name` when a header declares it `extern`,
where `name` is the last part of the key (after the last '_').

  scripts/setting_handles.py check [folder ...]   # fails on a handle off the
                                                  # rule (all folders when none
                                                  # is given)

Left alone, and not reported: handles in function bodies (tests that make a
setting for one case), two handles of one key (tests of duplicate keys), and
keys written wholly in lower-case snake form ("logs_file_retry_seconds"), whose
last part alone ("seconds") would not name the setting.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
HANDLE = re.compile(
    r'^(?P<extern>extern\s+)?(?:static\s+)?(?:const\s+)?eSet<[^;{()]*?>\s+'
    r'(?P<name>[A-Za-z_]\w*)\s*(?P<end>[({;])\s*(?P<key>"[^"]*")?', re.M)


def tracked_files():
    out = subprocess.run(["git", "ls-files", "*.h", "*.cpp"], cwd=ROOT, capture_output=True,
                         text=True, check=True).stdout.split()
    return out


def scan(files):
    shared = set()
    handles = []  # (path, line, name, key)
    for path in files:
        text = open(os.path.join(ROOT, path), encoding="utf-8", errors="replace").read()
        for match in HANDLE.finditer(text):
            if match.group("extern"):
                shared.add(match.group("name"))
                continue
            key = match.group("key")
            if match.group("end") == ";" or key is None:
                # The key may sit on the next line.
                rest = re.match(r'\s*"([^"]*)"', text[match.end():])
                if match.group("end") == ";" or rest is None:
                    continue
                key = rest.group(1)
            else:
                key = key.strip('"')
            line = text.count("\n", 0, match.start()) + 1
            handles.append((path, line, match.group("name"), key))
    return shared, handles


def check(folders):
    shared, handles = scan(tracked_files())
    per_key = {}
    for _, _, _, key in handles:
        per_key[key.lower()] = per_key.get(key.lower(), 0) + 1
    bad = []
    for path, line, name, key in handles:
        if folders and not path.startswith(tuple(f.rstrip("/") + "/" for f in folders)):
            continue
        last = key.split("_")[-1]
        if key == key.lower() and "_" in key:
            continue  # snake-case key: no last part that names it
        if per_key[key.lower()] > 1:
            continue  # a test of two handles for one key
        want = ("g_" if name in shared else "s_") + last
        if name != want:
            bad.append(f"{path}:{line}: {name} should be {want} (key \"{key}\")")
    for entry in bad:
        print(entry)
    print(f"{len(bad)} setting handle(s) off the naming rule", file=sys.stderr)
    return 1 if bad else 0


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "check":
        print(__doc__)
        return 2
    return check(sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
