#!/bin/sh
# Compiler launcher of the sources that are compiled for their warnings only
# (-fsyntax-only): runs the compile command, then leaves an empty file where
# its object would be, so the build counts the source as checked until it
# changes.
"$@" || exit $?
while [ $# -gt 1 ]; do
  if [ "$1" = "-o" ]; then
    : >"$2"
    exit 0
  fi
  shift
done
