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

readelf -hW "$program" | grep -qE 'Type:[[:space:]]+DYN' || fail "not position independent"
dynamic=$(readelf -dW "$program")
grep -qE '\(FLAGS_1\).*[[:space:]]PIE' <<<"$dynamic" || fail "no PIE flag"
grep -qE '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' <<<"$dynamic" ||
  fail "no immediate binding (-z now)"
readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment (-z relro)"
symbols=$(readelf --dyn-syms -W "$program" | awk '{print $8}')
grep -q '^__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -v '^__stack_chk_fail' <<<"$symbols" | grep -qE '^__[a-z0-9_]+_chk(@|$)' ||
  fail "no fortified functions"

[ "$failures" -eq 0 ] || exit 1
echo "hardened: $program"
