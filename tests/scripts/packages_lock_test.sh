#!/usr/bin/env bash
# The package installer waits for another package manager's lock instead of failing, and gives
# up once its wait has run out. apt-get is played by a stand-in that reports the lock as taken
# a given number of times.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/packages.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The stand-in: fails as apt-get does while the lock is held, COUNT times, then succeeds.
cat > "$dir/apt-get" <<'STUB'
#!/usr/bin/env bash
count=$(cat "$STUB_DIR/count")
echo "$*" >> "$STUB_DIR/calls"
if ((count > 0)); then
    echo $((count - 1)) > "$STUB_DIR/count"
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    exit 100
fi
echo "installed: $*" >&2
STUB
chmod +x "$dir/apt-get"
export STUB_DIR=$dir
fail() { echo "FAIL: $*" >&2; exit 1; }

# Held three times: waited for, said once, then run to success.
echo 3 > "$dir/count"
DESKHAND_APT_LOCK_WAIT=60 DESKHAND_APT_LOCK_POLL=0.05 deskhand_apt_get "$dir/apt-get" install -y xterm 2> "$dir/err" ||
    fail "the install failed although the lock was let go: $(cat "$dir/err")"
[[ $(wc -l < "$dir/calls") -eq 4 ]] || fail "expected 4 tries, got $(wc -l < "$dir/calls")"
[[ $(grep -c "waiting up to 60 s" "$dir/err") -eq 1 ]] || fail "the wait was not said once: $(cat "$dir/err")"
grep -q "installed: install -y xterm" "$dir/err" || fail "the command's own output is missing: $(cat "$dir/err")"
grep -q "Could not get lock" "$dir/err" && fail "a lock failure was shown: $(cat "$dir/err")"

# Held for longer than the wait: the lock failure is reported and the status kept.
echo 1000 > "$dir/count"
: > "$dir/calls"
status=0
DESKHAND_APT_LOCK_WAIT=1 DESKHAND_APT_LOCK_POLL=0.05 deskhand_apt_get "$dir/apt-get" update 2> "$dir/err" || status=$?
((status == 100)) || fail "expected status 100 past the wait, got $status"
grep -q "Could not get lock" "$dir/err" || fail "the last lock failure was not shown: $(cat "$dir/err")"

# Any other failure is not waited on.
cat > "$dir/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >> "$STUB_DIR/calls"
echo "E: Unable to locate package nosuchpackage" >&2
exit 100
STUB
: > "$dir/calls"
status=0
DESKHAND_APT_LOCK_WAIT=60 deskhand_apt_get "$dir/apt-get" install nosuchpackage 2> "$dir/err" || status=$?
((status == 100)) || fail "expected status 100, got $status"
[[ $(wc -l < "$dir/calls") -eq 1 ]] || fail "a failure other than the lock was tried again"
echo "packages lock test: passed"
