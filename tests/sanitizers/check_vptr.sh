#!/bin/sh
# Runs vptr_probe under the sanitizer options of the test's environment (scripts/test gives
# every test the same ones: halt on error, the suppressions in this folder), each run writing
# its reports into a scratch folder of its own rather than the tree's report folder:
#   engine  must give no report at all and succeed;
#   own     must give a vptr report (which scripts/test counts as a failed run).
#   check_vptr.sh PROBE
set -u
probe=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

run() {  # MODE [MORE_ASAN_OPTIONS]
  mkdir "$scratch/$1"
  UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$scratch/$1/ubsan" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$scratch/$1/asan${2:+:$2}" \
    "$probe" "$1" >"$scratch/$1.out" 2>&1
}

# The engine keeps the main thread's run loop for the thread's life, which a program this
# short shows as a leak; the leak check is not what this run is about.
run engine detect_leaks=0
code=$?
for report in "$scratch"/engine/*; do
  [ -e "$report" ] || continue
  echo "FAIL: the engine's objects gave a report:" >&2
  head -n 30 "$report" >&2
  failures=$((failures + 1))
done
if [ "$code" -ne 0 ]; then
  echo "FAIL: the engine run ended with $code" >&2
  cat "$scratch/engine.out" >&2
  failures=$((failures + 1))
fi

run own
if ! cat "$scratch"/own/ubsan* 2>/dev/null | grep -q "runtime error: .*type 'Square'"; then
  echo "FAIL: our own bad downcast gave no vptr report" >&2
  cat "$scratch/own.out" "$scratch"/own/* >&2 2>/dev/null
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
