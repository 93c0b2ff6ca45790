#!/usr/bin/env bash
# Reads a program's ELF file for the hardening Debian builds its packages with: position
# independent (PIE), relocations read-only after start (RELRO) and bound at start (BIND_NOW),
# the stack protector (__stack_chk_fail) and fortified functions (__*_chk).
#   check_hardening.sh PROGRAM
set -euo pipefail
program=$1

failures=0
fail() {
  echo "FAIL: $program: $*" >&2
  failures=$((failures + 1))
}

# Each reading is taken whole before it is searched: `grep -q` in a pipe may end before the
# reader does, and under pipefail that would count as a failure.
header=$(readelf -hW "$program")
dynamic=$(readelf -dW "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program" | awk '{print $8}')
grep -qE 'Type:[[:space:]]+DYN' <<<"$header" || fail "not position independent"
grep -qE '\(FLAGS_1\).*[[:space:]]PIE' <<<"$dynamic" || fail "no PIE flag"
grep -qE '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' <<<"$dynamic" ||
  fail "no immediate binding (-z now)"
grep -q GNU_RELRO <<<"$segments" || fail "no RELRO segment (-z relro)"
grep -q '^__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
fortified=$(grep -E '^__[a-z0-9_]+_chk(@|$)' <<<"$symbols" | grep -v '^__stack_chk_fail' || true)
[ -n "$fortified" ] || fail "no fortified functions"

[ "$failures" -eq 0 ] || exit 1
echo "hardened: $program"
