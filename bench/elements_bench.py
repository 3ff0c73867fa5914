#!/usr/bin/python3
# Accessibility elements against a Python AT-SPI client (pyatspi) reading the same windows:
# whole-window snapshots of a GTK 3 editor, a GTK 4 calculator and a web page, a find + act round
# trip, and the peak memory of a snapshot of a generated window of about 5,000 elements.
#
#   elements_bench.py --agent PATH --results FILE --work DIR [--rounds N]
#
# Needs DISPLAY with a window manager and DBUS_SESSION_BUS_ADDRESS with the accessibility bus on
# it (scripts/rig --accessibility), gedit, gnome-calculator, firefox-esr and python3-pyatspi.
# "elements_bench.py walk TITLE ROUNDS" is the peer: one process walking the window titled TITLE.
import json
import os
import resource
import statistics
import subprocess
import sys
import time

# The peer reads what the agent reports of every element: role, name, description, states,
# rectangle, action names and, for text and number controls, the value.
TEXT_ROLES = {"text", "entry", "editbar", "combo box", "terminal", "autocomplete"}
VALUE_ROLES = {"slider", "spin button", "dial", "scroll bar", "progress bar", "level bar"}


def peer_walk(title, rounds):
    import pyatspi

    def frame():
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            for top in app:
                if top is not None and top.name == title:
                    return top
        return None

    # Like the agent: no rectangle of a hidden element (it or one above it neither visible nor
    # showing), and no rows of a hidden list that makes them on demand.
    def read(node, hidden=False):
        node.getRole()
        node.name
        node.description
        states = node.getState().getStates()
        hidden = hidden or not (pyatspi.STATE_VISIBLE in states or pyatspi.STATE_SHOWING in states)
        if not hidden:
            try:
                node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except NotImplementedError:
                pass
        try:
            action = node.queryAction()
            [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            pass
        role = node.getRoleName()
        try:
            if role in TEXT_ROLES:
                node.queryText().getText(0, -1)
            elif role in VALUE_ROLES:
                node.queryValue().currentValue
        except NotImplementedError:
            pass
        count = 1
        if hidden and pyatspi.STATE_MANAGES_DESCENDANTS in states:
            return count
        for child in node:
            if child is not None:
                count += read(child, hidden)
        return count

    # Each walk is timed from finding the window, which the agent's request does too.
    times = []
    count = 0
    for _ in range(rounds):
        start = time.monotonic()
        top = frame()
        if top is None:
            print(json.dumps({"error": "no window titled " + title}))
            return
        count = read(top)
        times.append((time.monotonic() - start) * 1000)
    print(json.dumps({"times": times, "count": count,
                      "peakKb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))


class Agent:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def request(self, message):
        self.process.stdin.write(json.dumps(message) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def timed(self, message):
        start = time.monotonic()
        reply = self.request(message)
        return (time.monotonic() - start) * 1000, reply

    def peak_kb(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


def count(element):
    return 1 + sum(count(child) for child in element.get("children", []))


def figure(samples, unit, digits=1):
    return "%.*f %s (%.*f–%.*f)" % (digits, statistics.median(samples), unit, digits, min(samples), digits,
                                      max(samples))


def write_row(path, what, ours, peer, ratio, goal, met, chart_ratio=0, chart_goal=0, label=""):
    with open(path, "a") as results:
        results.write("\t".join([what, ours, peer, ratio, goal, met, str(chart_ratio), str(chart_goal), label]) + "\n")
    print("%-44s ours %s | %s | %s | goal %s: %s" % (what, ours, peer, ratio, goal, met), flush=True)


def window_id(agent, title, bound=60):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        for window in agent.request({"op": "windows"}).get("windows", []):
            if window.get("title") == title:
                return window["id"]
        time.sleep(0.2)
    raise SystemExit("elements_bench: no window titled %r" % title)


def peer(title, rounds):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "walk", title, str(rounds)],
                         capture_output=True, text=True, timeout=600).stdout
    result = json.loads(out.strip().splitlines()[-1])
    if "error" in result:
        raise SystemExit("elements_bench: " + result["error"])
    return result


def busy_fraction(seconds=1.0):
    def sample():
        with open("/proc/stat") as stat:
            fields = [int(value) for value in stat.readline().split()[1:]]
        return fields[3] + fields[4], sum(fields)  # idle + iowait, all
    idle0, total0 = sample()
    time.sleep(seconds)
    idle1, total1 = sample()
    return 1 - (idle1 - idle0) / max(1, total1 - total0)


def settle(options, titles, bound=60):
    # Every window up and showing its elements, then the processors quiet (the browser and the
    # generated window take seconds of work after they appear), before anything is timed.
    probe = Agent(options["agent"])
    end = time.monotonic() + bound
    for title in titles:
        while time.monotonic() < end:
            if probe.request({"op": "elements", "id": window_id(probe, title), "depth": 1}).get("ok"):
                break
            time.sleep(0.5)
    probe.stop()
    while time.monotonic() < end and busy_fraction() > 0.1:
        pass


def snapshot_rows(options, name, title, label):
    rounds = options["rounds"]
    probe = Agent(options["agent"])
    # Until the application has joined the bus and shows the window's elements. The window is
    # looked up each time: a browser starting may replace its first window with another.
    end = time.monotonic() + 60
    while True:
        window = window_id(probe, title)
        if probe.request({"op": "elements", "id": window}).get("ok") or time.monotonic() > end:
            break
        time.sleep(0.5)
    probe.stop()
    cold, cold_peer, nodes = [], [], 0
    for _ in range(rounds):
        # A fresh agent a round; on a loaded machine a snapshot may miss its 5 s bound: once more.
        for _ in range(3):
            agent = Agent(options["agent"])
            # Timed once the agent is up, as the walk is once Python has loaded pyatspi.
            agent.request({"op": "permissions"})
            ms, reply = agent.timed({"op": "elements", "id": window})
            agent.stop()
            if reply.get("ok") and reply.get("complete"):
                break
        if not reply.get("ok"):
            raise SystemExit("elements_bench: elements of %s replied %s" % (name, reply))
        cold.append(ms)
        nodes = count(reply["root"])
        cold_peer.append(peer(title, 1)["times"][0])
    # Repeated requests to one agent, then repeated walks: a walk by another client makes some
    # applications report changes (GTK 3 makes the elements of its lists anew when asked), after
    # which the agent reads the window again.
    agent = Agent(options["agent"])
    agent.request({"op": "elements", "id": window})
    warm = [agent.timed({"op": "elements", "id": window})[0] for _ in range(rounds)]
    agent.stop()
    walked = peer(title, rounds + 1)
    warm_peer = walked["times"][1:]
    for kind, ours, theirs in (("first", cold, cold_peer), ("repeated", warm, warm_peer)):
        ratio = statistics.median(theirs) / statistics.median(ours)
        write_row(options["results"],
                  "%s snapshot of %s (%d elements; peer %d)" % (kind, name, nodes, walked["count"]),
                  figure(ours, "ms") + "; %.0f elements/s" % (nodes / statistics.median(ours) * 1000),
                  "pyatspi walk%s: %s; %.0f elements/s" % (
                      " in a fresh process" if kind == "first" else " repeated in one process", figure(theirs, "ms"),
                      walked["count"] / statistics.median(theirs) * 1000),
                  "%.1f× faster" % ratio, "≥ 10× faster", "yes" if ratio >= 10 else "no", ratio, 10,
                  "%s %s" % (label, kind))


def find_act_row(options, title):
    rounds = options["rounds"]
    agent = Agent(options["agent"])
    window = window_id(agent, title)
    script = r"""
import sys, time, json, pyatspi
def frame():
    for app in pyatspi.Registry.getDesktop(0):
        for top in (app or []):
            if top is not None and top.name == sys.argv[1]:
                return top
def find(node):
    if node.getRoleName() == "push button" and node.name == "1 1":
        return node
    for child in node:
        found = find(child) if child is not None else None
        if found is not None:
            return found
top = frame()
for line in sys.stdin:
    start = time.monotonic()
    find(top).queryAction().doAction(0)
    print(json.dumps((time.monotonic() - start) * 1000), flush=True)
"""
    walker = subprocess.Popen([sys.executable, "-c", script, title], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    ours, theirs = [], []
    for _ in range(rounds):
        start = time.monotonic()
        found = agent.request({"op": "find", "id": window, "role": "button", "name": "1 1", "exact": True})
        pressed = agent.request({"op": "act", "ref": found["elements"][0]["ref"], "action": "press"})
        ours.append((time.monotonic() - start) * 1000)
        if not pressed.get("ok"):
            raise SystemExit("elements_bench: act replied %s" % pressed)
        walker.stdin.write("\n")
        walker.stdin.flush()
        theirs.append(float(walker.stdout.readline()))
    walker.stdin.close()
    walker.wait()
    agent.stop()
    ratio = statistics.median(theirs) / statistics.median(ours)
    write_row(options["results"], "find + act: press a calculator button by name", figure(ours, "ms"),
              "pyatspi: walk to the button, doAction: " + figure(theirs, "ms"), "%.1f× faster" % ratio, "reported",
              "—", ratio, 0, "find + act")


def memory_row(options, title):
    agent = Agent(options["agent"])
    window = window_id(agent, title)
    end = time.monotonic() + 60
    reply = {}
    while time.monotonic() < end:
        reply = agent.request({"op": "elements", "id": window})
        if reply.get("ok") and count(reply["root"]) > 1000:
            break
        time.sleep(0.5)
    agent.stop()
    fresh = Agent(options["agent"])
    ms, reply = fresh.timed({"op": "elements", "id": window})
    ours = fresh.peak_kb()
    fresh.stop()
    nodes = count(reply["root"]) if reply.get("ok") else 0
    walked = peer(title, 1)
    write_row(options["results"],
              "peak memory, snapshot of a generated window (%d elements%s)" % (
                  nodes, "" if reply.get("complete") else ", cut at the 5 s bound"),
              "%.1f MB; the snapshot took %.0f ms" % (ours / 1024, ms),
              "pyatspi walk process: %.1f MB; the walk took %.0f ms" % (walked["peakKb"] / 1024, walked["times"][0]),
              "%.1f× smaller" % (walked["peakKb"] / ours), "reported", "—", walked["peakKb"] / ours, 0,
              "5,000 elements memory")


# A GTK 3 window of 2,500 buttons and 2,500 labels in 250 rows (GTK 3 lists the children of a
# container in time that grows with the square of their number: a flat grid of 5,000 takes it
# many seconds to list).
BIG_WINDOW = r"""
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="deskhand big window")
window.set_default_size(900, 700)
rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
for r in range(250):
    row = Gtk.Box()
    for i in range(10):
        row.add(Gtk.Button(label="button %d" % (r * 10 + i)))
        row.add(Gtk.Label(label="label %d" % (r * 10 + i)))
    rows.add(row)
scrolled = Gtk.ScrolledWindow()
scrolled.add(rows)
window.add(scrolled)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""

PAGE = """<!doctype html><title>deskhand bench page</title>
<h1>Orders</h1><nav>%s</nav><form>%s<button type="button">Save</button></form><table>%s</table>""" % (
    "".join('<a href="#%d">Section %d</a> ' % (i, i) for i in range(30)),
    "".join('<label>Field %d <input type="text"></label><input type="checkbox" aria-label="Check %d">' % (i, i)
            for i in range(20)),
    "".join("<tr><td>Order %d</td><td>%d items</td><td><button>Open %d</button></td></tr>" % (i, i % 7, i)
            for i in range(60)))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "walk":
        peer_walk(sys.argv[2], int(sys.argv[3]))
        return
    args = sys.argv[1:]
    options = {"rounds": 10}
    for key, value in zip(args[::2], args[1::2]):
        options[key.lstrip("-")] = value
    options["rounds"] = int(options["rounds"])
    for key in ("agent", "results", "work"):
        if key not in options:
            raise SystemExit("usage: elements_bench.py --agent PATH --results FILE --work DIR [--rounds N]")
    work = options["work"]
    env = dict(os.environ, GNOME_ACCESSIBILITY="1", GSETTINGS_BACKEND="memory")
    env.pop("NO_AT_BRIDGE", None)
    os.makedirs(work + "/firefox", exist_ok=True)
    with open(work + "/page.html", "w") as page:
        page.write(PAGE)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "env": env}
    programs = [
        subprocess.Popen(["gedit", "--new-window"], **quiet),
        subprocess.Popen(["gnome-calculator"], **quiet),
        subprocess.Popen(["firefox-esr", "--no-remote", "--new-instance", "--profile", work + "/firefox", "file://" + work + "/page.html"],
                         **quiet),
        subprocess.Popen([sys.executable, "-c", BIG_WINDOW], **quiet),
    ]
    try:
        settle(options, ["Untitled Document 1 - gedit", "Calculator", "deskhand bench page — Mozilla Firefox",
                         "deskhand big window"])
        snapshot_rows(options, "a GTK 3 editor", "Untitled Document 1 - gedit", "gedit")
        snapshot_rows(options, "a GTK 4 calculator", "Calculator", "calculator")
        snapshot_rows(options, "a web page", "deskhand bench page — Mozilla Firefox", "web page")
        find_act_row(options, "Calculator")
        memory_row(options, "deskhand big window")
    finally:
        for program in programs:
            program.terminate()
        for program in programs:
            program.wait()


if __name__ == "__main__":
    main()
