#!/usr/bin/env bash
# scripts/run as a new user meets it without a display: it says on standard error what it is
# doing, and a first request piped in straight away already finds the demo terminal listed.
# Needs the release build that scripts/test makes first (skipped without it, rather than
# building it here).
set -euo pipefail
cd "$(dirname "$0")/../.."
[[ -x build/release/deskhand ]] || { echo "no build/release/deskhand: skipped"; exit 77; }
# Brought up to date first (nothing to do after scripts/test's own build), so that the bound on
# scripts/run below covers starting up, not compiling.
cmake --build build/release -j2 > /dev/null
err=$(mktemp)
trap 'rm -f "$err"' EXIT
fail() { echo "FAIL: $*" >&2; echo "its standard error:" >&2; cat "$err" >&2; exit 1; }

out=$(printf '{"op":"windows"}\n' | env -u DISPLAY timeout 120 scripts/run 2> "$err") || fail "scripts/run failed"
[[ $out == *'"app":"XTerm"'* ]] || fail "the first windows request did not list the terminal: $out"
[[ $(grep -c '"ok":true' <<< "$out") -eq 1 ]] || fail "expected exactly one reply: $out"
for step in "checking the Debian packages" "build/release" "DISPLAY is not set" "waiting for its terminal window" \
    "starting the agent"; do
    grep -q "$step" "$err" || fail "standard error does not say: $step"
done
echo "run test: passed"
