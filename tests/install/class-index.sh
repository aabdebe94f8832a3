#!/usr/bin/env bash
# Prints every public class of the headers under a kvapi include folder
# (an installed include/kvapi, or sources/) with its header, one
# "| `KVName` | `kvapi/folder/header.h` |" row per class, sorted by name:
# the rows of docs/classes.md, which the installed-package test compares
# with this output.
#   class-index.sh <include/kvapi folder>
# A public class is one defined at file scope (a line "class KV...", not a
# forward declaration, not a template) above its header's "==== Library
# internal" line; the bodies below that line are the library's own. Headers
# in internal/ folders are never installed and are not read.
set -euo pipefail
cd "$1"
find . -name '*.h' ! -path '*/internal/*' | sort | xargs awk '
  FNR == 1 { internal = 0; previous = "" }
  /^\/\/ ==== Library internal/ { internal = 1 }
  !internal && /^class KV[A-Za-z0-9_]*([ :{]|$)/ && !/;[ \t]*$/ && previous !~ /^template/ {
    name = $2; sub(/[^A-Za-z0-9_].*/, "", name)
    header = FILENAME; sub(/^\.\//, "", header)
    printf "%s\t| `%s` | `kvapi/%s` |\n", name, name, header
  }
  !/^[ \t]*$/ { previous = $0 }' | LC_ALL=C sort -u -t "$(printf '\t')" -k1,1 | cut -f2
