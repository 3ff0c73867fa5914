#!/usr/bin/env bash
# The Debian package and `cmake --install`: scripts/package builds the package; its control data
# names the project's version and the runtime libraries, apt accepts it on this Debian, and the
# agent it installs, extracted into a scratch root, answers requests with no display at all.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $what" >&2
        failed=$((failed + 1))
    fi
}

deb=$("$root/scripts/package" "$scratch/out")
version=$(sed -n -E 's/^project\(deskhand VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
echo "package: $deb (version $version)"
check "a .deb was written" test -f "$deb"
check "package name" test "$(dpkg-deb -f "$deb" Package)" = deskhand
check "version from the project" test "$(dpkg-deb -f "$deb" Version)" = "$version"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ *([^ (]+).*/\1/' | grep .)
for library in libc6 libstdc++6 libxcb1; do
    check "depends on $library" grep -q -x -F "$library" <<<"$names"
done
# The libraries the agent loads by name at run time are dependencies too.
for soname in $(grep -h -o '"lib[^" ]*\.so\.[0-9]*"' "$root"/src/platform/x11/*.cpp | tr -d '"' | sort -u); do
    owner=$(dpkg -S "*/$soname" 2>/dev/null | head -n 1 | cut -d: -f1)
    check "$soname (loaded at run time) comes from a dependency" grep -q -x -F "${owner:-?}" <<<"$names"
done
# Every library the agent links is covered: each dependency names an installed Debian package.
while read -r name; do
    check "dependency $name is a Debian package" dpkg-query -W "$name" > /dev/null
done <<<"$names"
check "apt would install it" apt-get -s -qq install "$deb" > /dev/null

contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/deskhand ./usr/share/doc/deskhand/README.md ./usr/share/doc/deskhand/protocol.md \
    ./usr/share/doc/deskhand/examples/client.py ./usr/share/doc/deskhand/examples/client.js; do
    check "package holds $file" grep -q -F " $file" <<<"$contents"
done

dpkg-deb -x "$deb" "$scratch/root"
agent=$scratch/root/usr/bin/deskhand
check "every library of the installed agent resolves" bash -c "! ldd '$agent' | grep -q 'not found'"
replies=$(printf '%s\n' '{"op":"permissions"}' '{"op":"windows"}' 'hello' | env -u DISPLAY "$agent")
expected=$'{"accessibility":false,"screen":false,"ok":true}\n{"windows":[],"ok":true}\n{"error":"bad request","ok":false}'
check "the installed agent answers without a display" test "$replies" = "$expected"
icon=$(printf '%s\n' '{"op":"fileIcon","path":"/usr","size":32}' | env -u DISPLAY "$agent")
check "the installed agent renders a folder's icon" grep -q -E '^\{"png":"iVBORw0KGgo[^"]*","ok":true\}$' <<<"$icon"
check "recommends an icon theme" grep -q adwaita-icon-theme <<<"$(dpkg-deb -f "$deb" Recommends)"

cmake --install "$root/build/release" --prefix "$scratch/prefix" > /dev/null
for file in bin/deskhand share/doc/deskhand/README.md; do
    check "cmake --install puts $file" test -f "$scratch/prefix/$file"
done

if ((failed)); then
    echo "package: $failed of $((passed + failed)) checks failed" >&2
    exit 1
fi
echo "package: all $passed checks hold"
