#!/usr/bin/env bash
# Runs the MCP client tests (sdk.test.mjs, the official SDK's client against deskhand --mcp) on
# a private rig display. Usage: run_sdk_tests.sh DESKHAND_BINARY PROBE_BINARY (deskhand-probe, which
# tells what the X server holds down)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ ! -d $here/node_modules/@modelcontextprotocol/sdk ]]; then
    echo "the MCP client SDK is not installed: scripts/test installs it (deskhand_install_node_modules)" >&2
    exit 1
fi
source "$here/../../scripts/lib/rig.sh"
# With the accessibility bus, for the element tools.
rig_start --size 1920x1080 --accessibility --watch $$ || exit 1
trap '(set +eu; rig_stop "$RIG_DIR") > /dev/null 2>&1' EXIT
DBUS_SESSION_BUS_ADDRESS=$RIG_DBUS DESKHAND_BINARY=$1 DESKHAND_PROBE=$2 SCRATCH_DIR=$RIG_DIR node --test --test-concurrency=1 "$here/sdk.test.mjs"
