#!/usr/bin/env bash
# Checks a built or installed libaltium_schlib.so: its SONAME is libaltium_schlib.so.<N>, and its
# dynamic symbol table defines exactly the functions that the public header marks
# ALTIUM_SCHLIB_API, nothing of the internals or of the C++ runtime.
# Usage: check_shared_library.sh <libaltium_schlib.so...> <altium_schlib.hpp>
set -euo pipefail
library=$1
header=$2

fail() { echo "check_shared_library: FAIL: $*" >&2; exit 1; }

soname=$(objdump -p "$library" | sed -n 's/^ *SONAME *//p')
[[ $soname =~ ^libaltium_schlib\.so\.[0-9]+$ ]] || fail "SONAME is '$soname'"

# The name before the parameter list of each declaration marked ALTIUM_SCHLIB_API (the
# header read as one line, without the preprocessor lines).
expected=$(grep -v '^ *#' "$header" | tr '\n' ' ' | grep -o 'ALTIUM_SCHLIB_API [^;(]*(' |
           sed 's/.*[^a-z0-9_]\([a-z_][a-z0-9_]*\) *($/altium_schlib::\1/' | sort -u)
[ -n "$expected" ] || fail "no ALTIUM_SCHLIB_API function found in $header"
# Every defined dynamic symbol, demangled, without its parameter list and ABI tag.
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | c++filt |
           sed 's/(.*//; s/\[abi:[^]]*\]$//' | sort -u)
if [ "$exported" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  fail "the exported symbols (>) are not the public functions (<)"
fi
echo "check_shared_library: $soname exports $(echo "$expected" | wc -l) public functions and nothing else"
