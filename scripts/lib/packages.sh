# The Debian packages that building, testing and running deskhand need, and the function that
# installs those missing. Sourced by scripts/test, scripts/run and CI; a machine that has them
# all installs nothing and asks no package server anything.

DESKHAND_PACKAGES=(
    # Building
    cmake make g++ pkg-config
    libsimdjson-dev libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev
    libx11-dev libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-randr0-dev libxcb-composite0-dev libxcb-shm0-dev
    libxcb-xfixes0-dev libxcb-res0-dev libxcb-damage0-dev libxcb-xkb-dev libxcb-icccm4-dev libxcb-ewmh-dev
    libxcb-keysyms1-dev libxcb-util-dev libxkbcommon-dev libxkbcommon-x11-dev
    # Tests and benchmarks; clang and its runtime build the fuzzers
    googletest libgtest-dev libbenchmark-dev clang libclang-rt-dev
    # The private desktop: server, window manager, the X tools the tests look through, and
    # the clients they drive. The fonts are the server's "fixed" and the window manager's
    # title font, which sets the frame height the tests rely on.
    xvfb openbox x11-xserver-utils x11-xkb-utils x11-apps x11-utils xterm xdotool xclip
    xfonts-base fonts-dejavu-core
    # The macOS back end compiled for an Apple target (scripts/check-macos): clang above, the C
    # and C++ standard library headers of the arm64 cross toolchain, llvm-nm for Mach-O objects
    libstdc++-12-dev-arm64-cross llvm
    # The other window managers the rig runs (scripts/rig --wm), the session bus they and the
    # GNOME programs want, and the programs of the toolkits the desktop tests drive: a GTK 3
    # header-bar editor, a GTK 4 calculator and a Qt terminal. marco will not start without the
    # MATE settings schemas; mousepad is one more GTK 3 program (an editor the typing tests use).
    mutter xfwm4 icewm i3-wm fluxbox metacity marco mate-settings-daemon-common awesome dbus-daemon
    # kwin with the Breeze decorations it draws by default (a recommendation of kwin-x11 only,
    # and recommendations stay out): its compositor paints them on screen and nowhere else
    kwin-x11 kwin-style-breeze
    gedit gnome-calculator qterminal mousepad
    # The Qt text editor the typing tests type into under every layout and save from
    featherpad
    # The tracer the security tests watch the agent's system calls through
    strace
    # Icons: the libraries that read content types and draw SVG icons, and the theme they draw
    librsvg2-dev libglib2.0-dev libgdk-pixbuf-2.0-dev adwaita-icon-theme hicolor-icon-theme shared-mime-info
    # Accessibility elements: the D-Bus client (sd-bus) the agent speaks to the accessibility bus through
    libsystemd-dev
    # The Debian package (scripts/package) and the Python client example
    dpkg-dev file python3
    # The MCP tests: Node.js and npm run the official client SDK, djpeg decodes its screenshots
    nodejs npm libjpeg-turbo-progs
    # A GTK client whose text entry shows which clicks it counted as double and triple
    zenity
    # The browser whose HTML5 drag and drop the drag tests judge from a page's drop handler
    firefox-esr
    # Accessibility elements: the accessibility bus and its registry that the rig starts
    # (at-spi-bus-launcher), dbus-send that waits for it, and the independent AT-SPI client
    # (pyatspi) the element tests and benchmarks read the applications through
    at-spi2-core dbus-bin python3-pyatspi
    # The office program whose document the element tests write into, with the GTK 3 front end
    # through which it shows its elements on the accessibility bus
    libreoffice-writer libreoffice-gtk3
)

# Packages that count as installed when their command is there: a Node.js installed from
# elsewhere (NodeSource) bundles npm, and Debian's npm package conflicts with it.
declare -A DESKHAND_PACKAGE_COMMANDS=([nodejs]=node [npm]=npm)

# How long, in seconds, an install waits in all for another package manager (apt, an automatic
# update, a second deskhand script) to let go of its lock, and how often it looks again.
DESKHAND_APT_LOCK_WAIT=${DESKHAND_APT_LOCK_WAIT:-600}
DESKHAND_APT_LOCK_POLL=${DESKHAND_APT_LOCK_POLL:-5}

# Runs the apt-get command given (with its sudo and env prefix); its output goes to standard
# error. While another process holds the package manager's lock the command fails at once, so
# it is run again, after saying once what is awaited, until it gets the lock or the wait runs out.
deskhand_apt_get() {
    local deadline=$((SECONDS + DESKHAND_APT_LOCK_WAIT)) said= status log
    log=$(mktemp)
    while :; do
        status=0
        "$@" > "$log" 2>&1 || status=$?
        if ((status != 0)) && grep -qE 'Could not get lock|Unable to acquire the dpkg|Unable to lock' "$log" &&
            ((SECONDS < deadline)); then
            if [[ -z $said ]]; then
                echo "packages: another package manager is running; waiting up to ${DESKHAND_APT_LOCK_WAIT} s for it to finish" >&2
                said=1
            fi
            sleep "$DESKHAND_APT_LOCK_POLL"
            continue
        fi
        cat "$log" >&2
        rm -f "$log"
        return "$status"
    done
}

# Installs the packages above (and any given as arguments) that are not installed yet.
deskhand_install_packages() {
    local package name state
    local -a wanted=("${DESKHAND_PACKAGES[@]}" "$@") missing=()
    local -A installed=()
    # One query for all: unknown names only add a complaint on standard error.
    while read -r name state; do
        [[ $state == "install ok installed" ]] && installed[$name]=1
    done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null)
    for package in "${wanted[@]}"; do
        name=${DESKHAND_PACKAGE_COMMANDS[$package]:-}
        [[ -n $name ]] && command -v "$name" >/dev/null && installed[$package]=1
        [[ -n ${installed[$package]:-} ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    local -a root=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null; then
            echo "packages: root or sudo is needed to install: ${missing[*]}" >&2
            return 1
        fi
        root=(sudo)
    fi
    echo "packages: installing ${missing[*]}" >&2
    # Recommends stay out: openbox's alone would bring a Qt settings program.
    deskhand_apt_get "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        deskhand_apt_get "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
            --no-install-recommends "${missing[@]}" || {
        echo "packages: installing ${missing[*]} failed" >&2
        return 1
    }
}

# Installs the npm packages of the MCP tests (tests/mcp/package-lock.json) into
# tests/mcp/node_modules, unless exactly those are there already; asks the registry nothing then.
deskhand_install_node_modules() {
    local dir=${1:-tests/mcp}
    if [[ -f $dir/node_modules/.package-lock.json ]] &&
        node -e '
            const fs = require("fs"), dir = process.argv[1];
            const want = JSON.parse(fs.readFileSync(dir + "/package-lock.json")).packages;
            const have = JSON.parse(fs.readFileSync(dir + "/node_modules/.package-lock.json")).packages;
            for (const [path, entry] of Object.entries(want))
                if (path && (!have[path] || have[path].version !== entry.version)) process.exit(1);
        ' "$dir" 2>/dev/null; then
        return 0
    fi
    echo "packages: installing the npm packages of $dir" >&2
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2) || {
        echo "packages: npm ci in $dir failed" >&2
        return 1
    }
}
