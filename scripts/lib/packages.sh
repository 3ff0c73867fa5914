# The Debian packages that building, testing and running deskhand need, and the function that
# installs those missing. Sourced by scripts/test, scripts/run and CI; a machine that has them
# all installs nothing and asks no package server anything.

DESKHAND_PACKAGES=(
    # Building
    cmake make g++ pkg-config
    libsimdjson-dev libturbojpeg0-dev libpng-dev
    libxcb1-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-composite0-dev libxcb-shm0-dev
    libxcb-xfixes0-dev libxcb-res0-dev libxcb-xkb-dev libxcb-icccm4-dev libxcb-ewmh-dev
    libxcb-keysyms1-dev libxcb-util-dev libxkbcommon-dev libxkbcommon-x11-dev
    # Tests and benchmarks; clang and its runtime build the fuzzers
    googletest libgtest-dev libbenchmark-dev clang libclang-rt-dev
    # The private desktop: server, window manager, the X tools the tests look through, and
    # the clients they drive. The fonts are the server's "fixed" and the window manager's
    # title font, which sets the frame height the tests rely on.
    xvfb openbox x11-xserver-utils x11-xkb-utils x11-apps x11-utils xterm xdotool
    xfonts-base fonts-dejavu-core
    # The macOS back end compiled for an Apple target (scripts/check-macos): clang above, the C
    # and C++ standard library headers of the arm64 cross toolchain, llvm-nm for Mach-O objects
    libstdc++-12-dev-arm64-cross llvm
    # The tracer the security tests watch the agent's system calls through
    strace
    # Icons: the libraries that read content types and draw SVG icons, and the theme they draw
    librsvg2-dev libglib2.0-dev libgdk-pixbuf-2.0-dev adwaita-icon-theme hicolor-icon-theme shared-mime-info
    # The Debian package (scripts/package) and the Python client example; Node.js is optional
    dpkg-dev file python3
)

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
    "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 &&
        "${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >&2 || {
        echo "packages: installing ${missing[*]} failed" >&2
        return 1
    }
}
