# The private desktop of the end-to-end tests, scripts/run and the benchmarks: an Xvfb display
# chosen by the server itself, openbox with the project's configuration, optional RandR monitors
# and dock windows. Sourced by scripts/rig and by any script that needs a desktop; it defines
# functions only and sets no shell options.
#
#   rig_start [--size WxH] [--two-monitors | --monitors above|left] [--dock top:PX] [--dock bottom:PX]
#             [--wm NAME | --no-wm] [--accessibility] [--watch PID]
#       --monitors puts a second monitor above the primary (1600x900 at +160+0 over 1920x1080 at
#       +0+900) or left of it (1280x1024 at +0+0, the primary at +1280+0), so that it lies at
#       negative global coordinates.
#       Sets and exports DISPLAY, RIG_DIR and RIG_SIZE; returns non-zero with a message on
#       standard error (and nothing left running) when the desktop cannot be started.
#       --wm picks the window manager: openbox (the default), mutter (X11 mode), xfwm4 (with its
#       compositor), icewm, i3, fluxbox, metacity, marco (both compositing), awesome, kwin (kwin_x11
#       with its compositor), or none (the same as --no-wm). With --wm the rig also
#       runs a private D-Bus session bus (GNOME and Xfce programs want one) and exports its
#       address as RIG_DBUS (also in RIG_DIR/dbus-address); the docks need openbox.
#       --accessibility also runs that bus with the accessibility bus on it (at-spi-bus-launcher,
#       which publishes the bus's address on the session bus and on the root window): programs
#       started with the rig's client environment then show their controls to AT-SPI clients.
#   rig_stop RIG_DIR
#       Stops everything rig_start started there, waits for it to exit, removes the directory.
#   rig_kill RIG_DIR NAME
#       Kills one process the rig started (xvfb, wm: the window manager) with SIGKILL and waits until it has
#       gone: the faults a desktop can have in mid-session. While the server is dead, a stand-in
#       that refuses every client holds its display number, so no other rig's server takes it.
#   rig_restart_server RIG_DIR
#       Starts an X server again on the rig's display number and size (without window manager,
#       monitors or docks) once the old one has gone; returns when it accepts clients.
#
# Every process the rig starts is recorded in RIG_DIR as NAME.pid holding "PID STARTTIME", so a
# stop never signals a process that merely reuses a recorded pid. Nothing is ever stopped by name.

RIG_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
RIG_SOURCE_DIR=$(cd "$RIG_LIB_DIR/../.." && pwd)

# Seconds to wait for the server, the window manager and the docks, each.
RIG_START_TIMEOUT=${RIG_START_TIMEOUT:-10}
# Seconds to wait for kwin, which takes 7 to 20 seconds to start on a busy machine.
RIG_KWIN_START_TIMEOUT=${RIG_KWIN_START_TIMEOUT:-60}
# Seconds a process gets to exit after SIGTERM before it gets SIGKILL.
RIG_STOP_TIMEOUT=${RIG_STOP_TIMEOUT:-5}

_rig_error() {
    echo "rig: $*" >&2
}

# The start time of a process in clock ticks since boot, empty when there is no such process.
_rig_start_time() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
    stat=${stat##*) }
    # Fields after the command name: state is the 1st, starttime the 20th.
    local -a fields
    read -r -a fields <<<"$stat"
    echo "${fields[19]}"
}

# Whether a process runs (a zombie waiting for its parent does not count).
_rig_running() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z ]]
}

_rig_record() {
    echo "$2 $(_rig_start_time "$2")" >"$RIG_DIR/$1.pid"
}

# The pid recorded under a name, printed only while that very process still runs.
_rig_recorded_pid() {
    local file=$1 pid start
    [[ -f $file ]] || return 1
    read -r pid start <"$file" || return 1
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    _rig_running "$pid" || return 1
    [[ -z $start || $(_rig_start_time "$pid") == "$start" ]] || return 1
    echo "$pid"
}

# Polls a command every 10 ms until it succeeds or SECONDS pass. It naps by waiting on a fifo
# held open by the poll itself: a sleep process per nap costs more than the nap.
_rig_poll() {
    local seconds=$1 tick fifo=${RIG_DIR:?}/.tick
    shift
    [[ -p $fifo ]] || mkfifo "$fifo" 2>/dev/null
    exec {tick}<>"$fifo" || return 1
    # Microseconds, whatever the locale's decimal separator.
    local deadline=$((${EPOCHREALTIME//[!0-9]/} + seconds * 1000000)) status=0
    until "$@"; do
        if ((${EPOCHREALTIME//[!0-9]/} >= deadline)); then
            status=1
            break
        fi
        read -r -t 0.01 -u "$tick"
    done
    exec {tick}>&-
    return $status
}

_rig_all_exited() {
    local pid
    for pid in "$@"; do
        _rig_running "$pid" && return 1
    done
    return 0
}

# Stops the recorded processes of the given names together: SIGTERM, then SIGKILL to those still
# running after RIG_STOP_TIMEOUT seconds.
_rig_stop_named() {
    local dir=$1 name pid file
    shift
    local -a pids=()
    for name in "$@"; do
        for file in "$dir"/$name.pid; do
            pid=$(_rig_recorded_pid "$file") && [[ $pid != "$BASHPID" ]] && pids+=("$pid")
        done
    done
    ((${#pids[@]})) || return 0
    kill -TERM "${pids[@]}" 2>/dev/null
    _rig_poll "$RIG_STOP_TIMEOUT" _rig_all_exited "${pids[@]}" && return 0
    kill -KILL "${pids[@]}" 2>/dev/null
    _rig_poll "$RIG_STOP_TIMEOUT" _rig_all_exited "${pids[@]}"
}

_rig_root_property() {
    xprop -display "$DISPLAY" -root "$@" 2>/dev/null
}

# Whether the window manager has announced itself and published the work area.
_rig_wm_ready() {
    local out
    out=$(_rig_root_property _NET_SUPPORTING_WM_CHECK _NET_WORKAREA) || return 1
    [[ $out == *"_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x"* && $out == *"_NET_WORKAREA(CARDINAL) = "* ]]
}

# Whether the work area reserves the docks' edges.
_rig_workarea_is() {
    local out
    out=$(_rig_root_property _NET_WORKAREA) || return 1
    [[ $out == "_NET_WORKAREA(CARDINAL) = $1" || $out == "_NET_WORKAREA(CARDINAL) = $1, "* ]]
}

_rig_display_reported() {
    local number
    { read -r number <"$RIG_DIR/display"; } 2>/dev/null && [[ $number =~ ^[0-9]+$ ]]
}

_rig_display_reported_or_gone() {
    _rig_display_reported || ! _rig_check_alive xvfb
}

_rig_ready_logged() {
    grep -q '"event":"ready"' "$1" 2>/dev/null
}

_rig_check_alive() {
    _rig_recorded_pid "$RIG_DIR/$1.pid" >/dev/null
}

# Fails the start: reports what went wrong with the end of the log, stops what was started.
_rig_abort() {
    local message=$1 log=$2
    _rig_error "$message"
    if [[ -n $log && -s $log ]]; then
        _rig_error "last lines of $log:"
        tail -n 20 "$log" | sed 's/^/    /' >&2
    fi
    rig_stop "$RIG_DIR"
    unset RIG_DIR
    return 1
}

_rig_probe_binary() {
    local candidate
    for candidate in "${DESKHAND_PROBE:-}" "$RIG_SOURCE_DIR/build/tests/probe/deskhand-probe"; do
        [[ -n $candidate && -x $candidate ]] && { echo "$candidate"; return 0; }
    done
    return 1
}

# Stops the rig once the process it serves has gone, so a crashed test leaves no server behind.
# It naps on a fifo it holds open itself, not in sleep, so stopping it leaves no child behind.
_rig_watch() {
    local owner=$1 fifo=$RIG_DIR/.watch tick
    mkfifo "$fifo" && exec {tick}<>"$fifo" || return 1
    while _rig_running "$owner" && [[ -d $RIG_DIR ]]; do
        read -r -t 0.2 -u "$tick"
    done
    [[ -d $RIG_DIR ]] && rig_stop "$RIG_DIR"
}

# The command that runs a window manager on the rig, one word a line; nothing for an unknown name.
_rig_wm_command() {
    case $1 in
    openbox) printf '%s\n' openbox --config-file "$RIG_LIB_DIR/openbox-rc.xml" --sm-disable ;;
    mutter) printf '%s\n' mutter --x11 --replace --sm-disable ;;
    xfwm4) printf '%s\n' xfwm4 --compositor=on --replace --sm-client-disable ;;
    icewm) printf '%s\n' icewm ;;
    i3) printf '%s\n' i3 -c "$RIG_LIB_DIR/i3-config" ;;
    fluxbox) printf '%s\n' fluxbox -rc "${RIG_DIR:-}/home/.fluxbox/init" ;;
    # metacity and marco composite by default (their compositing-manager setting), as on a
    # user's desktop; awesome reads its default rc.lua from /etc/xdg, whose layout tiles.
    metacity) printf '%s\n' metacity --replace --sm-disable ;;
    marco) printf '%s\n' marco --replace --sm-disable ;;
    awesome) printf '%s\n' awesome ;;
    # kwin composites with OpenGL by default, as on a user's desktop (Mesa's software renderer
    # here), and draws its Breeze decorations only into the compositor's output.
    kwin) printf '%s\n' kwin_x11 --replace ;;
    *) return 1 ;;
    esac
}

# Whether the window manager's panel has reserved its edge: the work area is smaller than the
# screen (fluxbox and icewm put up their toolbar or taskbar after they announce themselves).
_rig_panel_reserved() {
    local out
    out=$(_rig_root_property _NET_WORKAREA) || return 1
    [[ $out =~ ^_NET_WORKAREA\(CARDINAL\)\ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+) ]] || return 1
    ((BASH_REMATCH[3] * BASH_REMATCH[4] < ${RIG_SIZE%x*} * ${RIG_SIZE#*x}))
}

# Whether the window manager has announced itself: the root names a check window that names itself.
_rig_wm_announced() {
    local out check
    out=$(_rig_root_property _NET_SUPPORTING_WM_CHECK) || return 1
    [[ $out =~ window\ id\ \#\ (0x[0-9a-f]+) ]] || return 1
    check=${BASH_REMATCH[1]}
    [[ $(xprop -display "$DISPLAY" -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"# $check"* ]]
}

# Whether a shown child of the root reserves an edge with a strut: awesome puts up its bar, a
# dock window of its own, once its configuration has run, and publishes no work area.
_rig_dock_reserved() {
    local id strut
    for id in $(xwininfo -display "$DISPLAY" -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }'); do
        strut=$(xprop -display "$DISPLAY" -id "$id" _NET_WM_STRUT_PARTIAL 2>/dev/null) || continue
        [[ $strut =~ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+), ]] || continue
        ((BASH_REMATCH[1] + BASH_REMATCH[2] + BASH_REMATCH[3] + BASH_REMATCH[4] > 0)) || continue
        [[ $(xwininfo -display "$DISPLAY" -id "$id" 2>/dev/null) == *IsViewable* ]] && return 0
    done
    return 1
}

# Whether X selections all have owners: a window manager holds WM_S<screen>, a compositing
# manager _NET_WM_CM_S<screen>. Waits up to SECONDS itself, in one process, as no X tool of the
# rig's prints selection owners.
_rig_selections_owned() {
    local seconds=$1
    shift
    python3 - "$seconds" "$@" 2>/dev/null <<'PYTHON'
import ctypes, sys, time
xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XGetSelectionOwner.restype = ctypes.c_ulong
xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
display = xlib.XOpenDisplay(None)
if not display:
    sys.exit(1)
atoms = [xlib.XInternAtom(display, name.encode(), 0) for name in sys.argv[2:]]
deadline = time.monotonic() + float(sys.argv[1])
while not all(xlib.XGetSelectionOwner(display, atom) for atom in atoms):
    if time.monotonic() > deadline:
        sys.exit(1)
    time.sleep(0.02)
PYTHON
}

_rig_bus_ready() {
    [[ -S $RIG_DIR/bus ]]
}

# The accessibility bus answers once its launcher has published the bus's address.
_rig_accessibility_ready() {
    dbus-send --bus="$RIG_DBUS" --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1
}

# The launcher of the accessibility bus (at-spi2-core installs it outside the PATH).
_rig_accessibility_launcher() {
    local path
    for path in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [[ -x $path ]] && { echo "$path"; return 0; }
    done
    return 1
}

rig_start() {
    unset RIG_DBUS
    local size=1920x1080 two_monitors=0 wm_name=openbox bus=0 dock_top=0 dock_bottom=0 watch="" accessibility=0
    while (($#)); do
        case $1 in
        --size)
            # X coordinates are 16-bit signed.
            [[ ${2:-} =~ ^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$ ]] &&
                ((BASH_REMATCH[1] <= 32767 && BASH_REMATCH[2] <= 32767)) ||
                { _rig_error "--size takes WxH, each at most 32767"; return 2; }
            size=$2
            shift 2
            ;;
        --two-monitors) two_monitors=1; shift ;;
        --monitors)
            case ${2:-} in
            above) two_monitors=2 ;;
            left) two_monitors=3 ;;
            *) _rig_error "--monitors takes above or left"; return 2 ;;
            esac
            shift 2
            ;;
        --no-wm) wm_name=none; shift ;;
        --accessibility) accessibility=1; bus=1; shift ;;
        --wm)
            [[ ${2:-} == none ]] || _rig_wm_command "${2:-}" >/dev/null ||
                { _rig_error "--wm takes openbox, mutter, xfwm4, icewm, i3, fluxbox, metacity, marco, awesome, kwin or none"; return 2; }
            wm_name=$2
            bus=1
            shift 2
            ;;
        --dock)
            case ${2:-} in
            top:[1-9]*) dock_top=${2#top:} ;;
            bottom:[1-9]*) dock_bottom=${2#bottom:} ;;
            *) _rig_error "--dock takes top:PX or bottom:PX"; return 2 ;;
            esac
            [[ ${2#*:} =~ ^[0-9]+$ ]] || { _rig_error "--dock takes top:PX or bottom:PX"; return 2; }
            shift 2
            ;;
        --watch)
            [[ ${2:-} =~ ^[0-9]+$ ]] || { _rig_error "--watch takes a pid"; return 2; }
            watch=$2
            shift 2
            ;;
        *) _rig_error "unknown option: $1"; return 2 ;;
        esac
    done
    local wm=1
    [[ $wm_name == none ]] && wm=0
    case $two_monitors in
    # Two monitors side by side, the primary not at the origin: see setmonitor below.
    1) size=3200x1224 ;;
    2) size=1920x1980 ;;
    3) size=3200x1080 ;;
    esac
    if ((dock_top || dock_bottom)) && [[ $wm_name != openbox ]]; then
        _rig_error "docks need the openbox window manager"
        return 2
    fi
    local probe=""
    if ((dock_top || dock_bottom)); then
        probe=$(_rig_probe_binary) || {
            _rig_error "docks need deskhand-probe: build it or set DESKHAND_PROBE"
            return 2
        }
    fi
    local tool wm_tool=""
    ((wm)) && wm_tool=$(_rig_wm_command "$wm_name" | head -n 1)
    for tool in Xvfb xprop xrandr $wm_tool $( ((bus)) && echo dbus-daemon); do
        command -v "$tool" >/dev/null || { _rig_error "$tool is not installed (scripts/lib/packages.sh installs it)"; return 1; }
    done

    RIG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/deskhand-rig.XXXXXX") || { _rig_error "cannot create a state directory"; return 1; }
    local width=${size%x*} height=${size#*x}

    # The server writes the display number it chose to the descriptor once it accepts clients.
    # Every background process gets its output in RIG_DIR, never the caller's pipes, so a
    # caller reading this function's output to its end is not held up by them.
    # Nothing on the rig but mutter's compositor draws with OpenGL, and loading the GL driver is
    # a third of the server's start: GLX stays off for the others.
    local -a glx=(-extension GLX)
    [[ $wm_name == mutter || $wm_name == kwin ]] && glx=()
    echo "${glx[*]}" >"$RIG_DIR/xvfb-options"
    # A display number drawn from a range that desktops and servers searching from :0 upwards
    # do not reach, and named to the server, so that it takes the display's lock: a server of
    # another rig never takes this number while the rig holds it, not even while the rig brings
    # its server back (rig_restart_server). A number taken meanwhile makes the server fail at
    # once, and another is drawn.
    local number attempt
    for attempt in $(seq 20); do
        number=$((100 + RANDOM % 900))
        [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
        : >"$RIG_DIR/display"
        Xvfb ":$number" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset "${glx[@]}" \
            3>"$RIG_DIR/display" </dev/null >"$RIG_DIR/xvfb.log" 2>&1 &
        _rig_record xvfb $!
        _rig_poll "$RIG_START_TIMEOUT" _rig_display_reported_or_gone && _rig_display_reported && break
    done
    if ! _rig_display_reported; then
        if _rig_check_alive xvfb; then
            _rig_abort "Xvfb did not report a display within ${RIG_START_TIMEOUT}s" "$RIG_DIR/xvfb.log"
        else
            _rig_abort "Xvfb could not start" "$RIG_DIR/xvfb.log"
        fi
        return 1
    fi
    DISPLAY=:$(<"$RIG_DIR/display")
    RIG_SIZE=$size
    echo "$size" >"$RIG_DIR/size"
    export DISPLAY RIG_DIR RIG_SIZE

    if [[ -n $watch ]]; then
        setsid bash -c 'source "$1" && RIG_DIR=$2 _rig_watch "$3"' rig-watch "$RIG_LIB_DIR/rig.sh" "$RIG_DIR" "$watch" \
            </dev/null >/dev/null 2>&1 &
        _rig_record watch $!
    fi

    if ((two_monitors)); then
        # The primary (marked *) is listed first by the server; it sits 144 px down so that
        # global coordinates differ from root coordinates, as on a real desk.
        local main='1920/508x1080/286+0+144' side='SIDE 1280/338x1224/324+1920+0'
        ((two_monitors == 2)) && main='1920/508x1080/286+0+900' side='UP 1600/423x900/238+160+0'
        ((two_monitors == 3)) && main='1920/508x1080/286+1280+0' side='LEFT 1280/338x1024/270+0+0'
        if ! xrandr --display "$DISPLAY" --setmonitor '*MAIN' "$main" screen >"$RIG_DIR/xrandr.log" 2>&1 ||
            ! xrandr --display "$DISPLAY" --setmonitor $side none >>"$RIG_DIR/xrandr.log" 2>&1; then
            _rig_abort "xrandr could not set the two monitors" "$RIG_DIR/xrandr.log"
            return 1
        fi
    fi

    # Everything the rig starts reads only the rig's own home and XDG directories, so no
    # configuration, menu, theme or autostart of the user's is read and nothing of the user's
    # is written.
    mkdir -p "$RIG_DIR/home/.fluxbox" "$RIG_DIR/home/.icewm" "$RIG_DIR/config/openbox" "$RIG_DIR/cache" \
        "$RIG_DIR/data" "$RIG_DIR/runtime"
    chmod 700 "$RIG_DIR/runtime"
    : >"$RIG_DIR/home/.fluxbox/init"
    # fluxbox's default style sets a wallpaper through fbsetbg, which puts up a message window
    # when it finds no wallpaper program: the window manager finds a silent one first.
    mkdir -p "$RIG_DIR/bin"
    printf '#!/bin/sh\nexit 0\n' >"$RIG_DIR/bin/fbsetbg"
    chmod 755 "$RIG_DIR/bin/fbsetbg"
    # openbox looks for menu.xml there; an empty one keeps it quiet.
    ln -s "$RIG_LIB_DIR/openbox-menu.xml" "$RIG_DIR/config/openbox/menu.xml"
    local -a rig_env=(HOME="$RIG_DIR/home" XDG_CONFIG_HOME="$RIG_DIR/config" XDG_CONFIG_DIRS="$RIG_DIR/config:/etc/xdg"
        XDG_CACHE_HOME="$RIG_DIR/cache" XDG_DATA_HOME="$RIG_DIR/data" XDG_RUNTIME_DIR="$RIG_DIR/runtime"
        ICEWM_PRIVCFG="$RIG_DIR/home/.icewm" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1)
    local -a wm_env=(PATH="$RIG_DIR/bin:$PATH")

    if ((bus)); then
        env "${rig_env[@]}" dbus-daemon --session --nofork --nopidfile --address="unix:path=$RIG_DIR/bus" \
            </dev/null >"$RIG_DIR/dbus.log" 2>&1 &
        _rig_record dbus $!
        if ! _rig_poll "$RIG_START_TIMEOUT" _rig_bus_ready; then
            _rig_abort "the D-Bus session bus did not start" "$RIG_DIR/dbus.log"
            return 1
        fi
        RIG_DBUS=unix:path=$RIG_DIR/bus
        echo "$RIG_DBUS" >"$RIG_DIR/dbus-address"
        export RIG_DBUS
        rig_env+=(DBUS_SESSION_BUS_ADDRESS="$RIG_DBUS")
    fi
    if ((accessibility)); then
        local launcher
        launcher=$(_rig_accessibility_launcher) || {
            _rig_abort "at-spi-bus-launcher is not installed (at-spi2-core; scripts/lib/packages.sh installs it)"
            return 1
        }
        env "${rig_env[@]}" DISPLAY="$DISPLAY" "$launcher" --launch-immediately \
            </dev/null >"$RIG_DIR/accessibility.log" 2>&1 &
        _rig_record accessibility $!
        if ! _rig_poll "$RIG_START_TIMEOUT" _rig_accessibility_ready; then
            _rig_abort "the accessibility bus did not start" "$RIG_DIR/accessibility.log"
            return 1
        fi
    fi

    if ((wm)); then
        echo "$wm_name" >"$RIG_DIR/wm"
        local -a command
        mapfile -t command < <(_rig_wm_command "$wm_name")
        # openbox's configuration has one desktop and no key bindings; the others run with their
        # defaults.
        env "${rig_env[@]}" "${wm_env[@]}" "${command[@]}" </dev/null >"$RIG_DIR/wm.log" 2>&1 &
        _rig_record wm $!
        local wm_timeout=$RIG_START_TIMEOUT
        [[ $wm_name == kwin ]] && wm_timeout=$RIG_KWIN_START_TIMEOUT
        if ! _rig_poll "$wm_timeout" _rig_wm_announced; then
            if _rig_check_alive wm; then
                _rig_abort "$wm_name did not take the screen within ${wm_timeout}s" "$RIG_DIR/wm.log"
            else
                _rig_abort "$wm_name could not start" "$RIG_DIR/wm.log"
            fi
            return 1
        fi
        local ready=""
        case $wm_name in
        openbox) ready=_rig_wm_ready ;;
        icewm | fluxbox) ready=_rig_panel_reserved ;;
        awesome) ready=_rig_dock_reserved ;;
        esac
        if [[ -n $ready ]] && ! _rig_poll "$RIG_START_TIMEOUT" "$ready"; then
            _rig_abort "$wm_name did not publish its work area within ${RIG_START_TIMEOUT}s" "$RIG_DIR/wm.log"
            return 1
        fi
        # kwin announces itself before it manages windows and starts compositing later still:
        # ready once it holds the window manager's and the compositing manager's selections.
        if [[ $wm_name == kwin ]] && ! _rig_selections_owned "$wm_timeout" WM_S0 _NET_WM_CM_S0; then
            _rig_abort "kwin did not start managing and compositing within ${wm_timeout}s" "$RIG_DIR/wm.log"
            return 1
        fi
    fi

    local edge thickness
    for edge in top bottom; do
        thickness=dock_$edge
        thickness=${!thickness}
        ((thickness)) || continue
        "$probe" --dock "$edge:$thickness" --log "$RIG_DIR/dock-$edge.log" \
            </dev/null >/dev/null 2>>"$RIG_DIR/dock-$edge.log" &
        _rig_record "dock-$edge" $!
    done
    for edge in top bottom; do
        [[ -e $RIG_DIR/dock-$edge.pid ]] || continue
        if ! _rig_poll "$RIG_START_TIMEOUT" _rig_ready_logged "$RIG_DIR/dock-$edge.log"; then
            _rig_abort "the $edge dock did not appear" "$RIG_DIR/dock-$edge.log"
            return 1
        fi
    done
    if ((dock_top || dock_bottom)); then
        # openbox reserves the struts asynchronously: wait until the work area shows both.
        local expected="0, $dock_top, $width, $((height - dock_top - dock_bottom))"
        if ! _rig_poll "$RIG_START_TIMEOUT" _rig_workarea_is "$expected"; then
            _rig_abort "openbox did not reserve the docks' edges (work area $(_rig_root_property _NET_WORKAREA))" \
                "$RIG_DIR/wm.log"
            return 1
        fi
    fi
    return 0
}

# Prints the rig's variables as lines a shell can source.
rig_print_env() {
    printf 'DISPLAY=%s\nRIG_DIR=%s\nRIG_SIZE=%s\n' "$DISPLAY" "$RIG_DIR" "$RIG_SIZE"
    [[ -z ${RIG_DBUS:-} ]] || printf 'RIG_DBUS=%s\n' "$RIG_DBUS"
}

rig_stop() {
    local dir=${1:-}
    if [[ -z $dir || ! -d $dir ]]; then
        _rig_error "no rig directory: ${dir:-(none given)}"
        return 1
    fi
    if [[ ! -e $dir/xvfb.pid ]]; then
        _rig_error "$dir is not a rig directory"
        return 1
    fi
    local RIG_DIR=$dir server
    server=$(_rig_recorded_pid "$dir/xvfb.pid")
    # Clients first, so none of them sees its server vanish and complains; then the server.
    _rig_stop_named "$dir" watch 'dock-*' wm
    _rig_stop_named "$dir" accessibility
    _rig_stop_named "$dir" dbus
    _rig_stop_named "$dir" xvfb xhold
    local status=$?
    # A server brought back without its own lock (rig_restart_server) leaves the lock behind.
    local lock=/tmp/.X$(cat "$dir/display" 2>/dev/null)-lock
    [[ -n $server && $({ tr -d ' \n' <"$lock"; } 2>/dev/null) == "$server" ]] && rm -f "$lock"
    rm -rf -- "$dir"
    return $status
}

rig_kill() {
    local dir=${1:-} name=${2:-} pid
    # The window manager by its own name too.
    [[ $name != wm && -e $dir/wm && $name == "$(<"$dir/wm")" ]] && name=wm
    [[ -d $dir && -e $dir/$name.pid ]] || { _rig_error "nothing named ${name:-(none)} in ${dir:-(none)}"; return 1; }
    local RIG_DIR=$dir
    pid=$(_rig_recorded_pid "$dir/$name.pid") || return 0
    if [[ $name == xvfb ]]; then
        _rig_hold_display "$dir" "$pid"
        return
    fi
    kill -KILL "$pid" 2>/dev/null
    _rig_poll "$RIG_STOP_TIMEOUT" _rig_all_exited "$pid" || return 1
    return 0
}

# Kills the server and keeps its display number the rig's, so that a server another rig starts
# meanwhile does not take it: a stand-in listens on the server's socket and closes every
# connection at once, so a client finds no server there and does not wait. The display's lock
# names the stand-in before the server dies, as a starting server takes the display of any lock
# whose process has gone: between the server's death and the stand-in's socket no other server
# can take the number.
_rig_hold_display() {
    local dir=$1 server=$2 number holder
    number=$(<"$dir/display")
    python3 -c '
import signal, socket, sys, time
class Release(Exception):
    pass
def release(*_):
    raise Release()
signal.signal(signal.SIGUSR1, release)
holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
deadline = time.monotonic() + 10
while True:
    try:
        holder.bind("\0/tmp/.X11-unix/X" + sys.argv[1])
        break
    except OSError:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.002)
holder.listen(64)
open(sys.argv[2], "w").close()
try:
    while True:
        holder.accept()[0].close()
except Release:
    # The socket goes to the server that comes back; the process stays, as the lock names it.
    holder.close()
    open(sys.argv[2] + ".released", "w").close()
    while True:
        signal.pause()
' "$number" "$dir/xhold.ready" </dev/null >/dev/null 2>>"$dir/xvfb.log" &
    holder=$!
    _rig_record xhold "$holder"
    # The lock's format: the pid in ten columns and a line feed. Root may write a server's lock.
    printf '%10d\n' "$holder" 2>/dev/null >"/tmp/.X$number-lock"
    kill -KILL "$server" 2>/dev/null
    _rig_poll "$RIG_STOP_TIMEOUT" _rig_all_exited "$server" || return 1
    _rig_poll "$RIG_START_TIMEOUT" test -e "$dir/xhold.ready"
}

# Whether the server of that pid holds the display's lock and accepts clients.
_rig_server_is() {
    [[ $({ tr -d ' \n' <"$2"; } 2>/dev/null) == "$1" ]] && xprop -display "$DISPLAY" -root -len 0 _NET_NONE >/dev/null 2>&1
}

rig_restart_server() {
    local dir=${1:-}
    [[ -d $dir && -e $dir/xvfb.pid && -e $dir/size ]] || { _rig_error "${dir:-(none)} is not a rig directory"; return 1; }
    local RIG_DIR=$dir DISPLAY old lock holder= server
    DISPLAY=:$(<"$dir/display")
    lock=/tmp/.X${DISPLAY#:}-lock
    read -r old _ <"$dir/xvfb.pid"
    [[ -e $dir/xhold.pid ]] && holder=$(_rig_recorded_pid "$dir/xhold.pid")
    local -a glx options=()
    read -r -a glx <"$dir/xvfb-options"
    if ((EUID == 0)) && [[ -n $holder && $({ tr -d ' \n' <"$lock"; } 2>/dev/null) == "$holder" ]] &&
        kill -USR1 "$holder" 2>/dev/null && _rig_poll "$RIG_STOP_TIMEOUT" test -e "$dir/xhold.ready.released"; then
        # The stand-in has let the socket go and lives on, and the lock still names it: no server
        # another rig starts can take the display before this one has it. This one leaves the
        # lock alone (root may), and the lock names it once it answers.
        options=(-nolock)
        _rig_stop_named "$dir" xvfb
    else
        _rig_stop_named "$dir" xvfb xhold
        # A killed server that its parent has not reaped yet still counts as running for the lock
        # it left: the lock of the rig's own dead server, or of its stand-in, goes.
        case $({ tr -d ' \n' <"$lock"; } 2>/dev/null) in
        "$old" | "${holder:-none}") rm -f "$lock" ;;
        esac
        holder=
    fi
    rm -f "$dir/xhold.ready" "$dir/xhold.ready.released"
    Xvfb "$DISPLAY" -screen 0 "$(<"$dir/size")x24" -nolisten tcp -noreset "${options[@]}" "${glx[@]}" \
        </dev/null >>"$dir/xvfb.log" 2>&1 &
    server=$!
    _rig_record xvfb "$server"
    if [[ -n $holder ]]; then
        _rig_poll "$RIG_START_TIMEOUT" xprop -display "$DISPLAY" -root -len 0 _NET_NONE >/dev/null 2>&1 &&
            printf '%10d\n' "$server" 2>/dev/null >"$lock"
        _rig_stop_named "$dir" xhold
    fi
    # The server that answers must be this one (it holds the lock), not one that took the
    # display meanwhile.
    if ! _rig_poll "$RIG_START_TIMEOUT" _rig_server_is "$server" "$lock"; then
        _rig_error "Xvfb did not come back on $DISPLAY within ${RIG_START_TIMEOUT}s"
        tail -n 20 "$dir/xvfb.log" | sed 's/^/    /' >&2
        return 1
    fi
}
