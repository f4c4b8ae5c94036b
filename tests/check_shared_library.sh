#!/usr/bin/env bash
# Checks a built or installed libaltium_schlib.so: its SONAME is libaltium_schlib.so.<N>, and its
# dynamic symbol table defines exactly what the public headers mark ALTIUM_SCHLIB_API (the
# functions, and the member functions of the classes), nothing of the internals or of the C++
# runtime.
# Usage: check_shared_library.sh <libaltium_schlib.so...> <include/altium_schlib folder, or a header in it>
set -euo pipefail
library=$1
headers=$2
[ -d "$headers" ] || headers=$(dirname "$headers")

fail() { echo "check_shared_library: FAIL: $*" >&2; exit 1; }

soname=$(objdump -p "$library" | sed -n 's/^ *SONAME *//p')
[[ $soname =~ ^libaltium_schlib\.so\.[0-9]+$ ]] || fail "SONAME is '$soname'"

# Each header read as one line, without the preprocessor lines, the comments and empty braces
# (a default argument `= {}` does not end a class body).
flat() { grep -v '^ *#' "$1" | sed 's://.*$::' | tr '\n' ' ' | sed 's/{ *}//g'; }
expected=$(
  for header in "$headers"/*.hpp; do
    text=$(flat "$header")
    # The functions: the name before the parameter list of each declaration marked
    # ALTIUM_SCHLIB_API.
    grep -o 'ALTIUM_SCHLIB_API [^;({]*(' <<<"$text" |
      sed 's/.*[^a-z0-9_]\([a-z_][a-z0-9_]*\) *($/altium_schlib::\1/' || true
    # The classes: every name before a parameter list in the class body (constructors,
    # destructor and operators included), as Class::name.
    # Pure virtual members (`= 0`) define nothing; a class with virtual members also exports
    # its vtable and type information.
    grep -o 'class ALTIUM_SCHLIB_API [A-Za-z_]* *{[^}]*}' <<<"$text" | while read -r _ _ class body; do
      body=$(sed 's/[^;{}]*= *0 *;//g' <<<"$body")
      grep -o '[~A-Za-z_][A-Za-z0-9_=]* *(' <<<"$body" | sed "s/ *($//; s/^/altium_schlib::$class::/"
      if grep -q 'virtual' <<<"$body"; then
        printf '%s\n' "typeinfo for altium_schlib::$class" "typeinfo name for altium_schlib::$class" \
          "vtable for altium_schlib::$class"
      fi
    done || true
  done | sort -u)
[ -n "$expected" ] || fail "no ALTIUM_SCHLIB_API function found in $headers"
# Every defined dynamic symbol, demangled, without its parameter list and ABI tag.
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | c++filt |
           sed 's/(.*//; s/\[abi:[^]]*\]$//' | sort -u)
if [ "$exported" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  fail "the exported symbols (>) are not the public functions (<)"
fi
echo "check_shared_library: $soname exports $(echo "$expected" | wc -l) public functions and nothing else"
