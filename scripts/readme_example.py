#!/usr/bin/env python3
"""The README's host example and the file that CMake builds stay one text.

The README shows demo/host_example.cpp in a fenced ```cpp block right after
the line "<!-- example: demo/host_example.cpp -->"; the program zvk_host_example
is built from the file in every configuration, so the README's code compiles.

  scripts/readme_example.py check   # fails, with a diff, when the two differ
  scripts/readme_example.py write   # copies the file into the README's block
"""
import difflib
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
README = os.path.join(ROOT, "README.md")
MARKER = "<!-- example: demo/host_example.cpp -->"
SOURCE = os.path.join(ROOT, "demo", "host_example.cpp")
BLOCK = re.compile(re.escape(MARKER) + r"\n```cpp\n(.*?)^```$", re.S | re.M)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    mode = sys.argv[1] if len(sys.argv) == 2 else ""
    if mode not in ("check", "write"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    readme, source = read(README), read(SOURCE)
    found = BLOCK.search(readme)
    if found is None:
        print(f"README.md: no ```cpp block after {MARKER}", file=sys.stderr)
        return 1
    if mode == "write":
        with open(README, "w", encoding="utf-8") as f:
            f.write(readme[:found.start(1)] + source + readme[found.end(1):])
        return 0
    if found.group(1) == source:
        return 0
    diff = difflib.unified_diff(found.group(1).splitlines(True), source.splitlines(True),
                                "README.md (example block)", "demo/host_example.cpp")
    sys.stderr.writelines(diff)
    print("README.md's example differs from demo/host_example.cpp: edit the file, then run "
          "scripts/readme_example.py write", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
