#!/usr/bin/env python3
"""A deskhand session: list the windows, fit one, click and type into it, capture it and the
screen, save its icon.

    python3 client.py [AGENT [TITLE]]

AGENT is the deskhand binary (default: deskhand on the PATH). TITLE picks the first window whose
title contains it (default: the front-most window). Writes window.jpg, screen.jpg and icon.png
here.
Standard library only.
"""
import base64
import json
import os
import subprocess
import sys


class Agent:
    """One deskhand process: each request is one JSON line in, its reply one JSON line out."""

    def __init__(self, path):
        self.process = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")

    def request(self, op, **arguments):
        self.process.stdin.write(json.dumps({"op": op, **arguments}) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            sys.exit("the agent has ended")
        return json.loads(line)

    def must(self, op, **arguments):
        reply = self.request(op, **arguments)
        if not reply["ok"]:
            sys.exit(f"{op} failed: {reply}")
        return reply

    def close(self):
        # End of input: the agent releases anything still held and exits with status 0.
        self.process.stdin.close()
        return self.process.wait()


def why_not_permitted(granted):
    """What stands in the way when "permissions" reports something missing."""
    if sys.platform == "darwin":
        return ("the agent lacks a permission (grant Accessibility and Screen Recording to this "
                f"program in System Settings > Privacy & Security): {granted}")
    display = os.environ.get("DISPLAY")
    if not display:
        return "no X display: DISPLAY is not set (run this inside an X session, or start one with scripts/run)"
    if not granted["accessibility"] and not granted["screen"]:
        return f"the X display {display} cannot be reached (is its server running, and may this user connect?)"
    return f"the X server on {display} lacks what the agent needs (XTEST for input, or a way to read window images): {granted}"


def main():
    agent = Agent(sys.argv[1] if len(sys.argv) > 1 else "deskhand")
    title = sys.argv[2] if len(sys.argv) > 2 else ""

    granted = agent.must("permissions")
    if not (granted["accessibility"] and granted["screen"]):
        sys.exit(why_not_permitted(granted))

    windows = agent.must("windows")["windows"]
    for window in windows:
        print(f'{window["id"]:>10}  {window["w"]:>5} x {window["h"]:<5} {window["app"]}: {window["title"]}')
    window = next((w for w in windows if title in w["title"]), None)
    if window is None:
        sys.exit(f"no window with {title!r} in its title")
    wid = window["id"]  # ids are text: pass them back exactly as they came

    agent.must("activate", id=wid)
    agent.must("fit", id=wid, aspect=16 / 9)
    # A click in the middle of the window, found in the detailed list (its frame in points).
    placed = next(w for w in agent.must("windows", details=True)["windows"] if w["id"] == wid)
    agent.must("moveTo", x=placed["x"] + placed["w"] / 2, y=placed["y"] + placed["h"] / 2)
    agent.must("click")
    agent.must("text", text="hello from deskhand")

    # The whole primary screen; pixel (px, py) shows the point frame.x + px * frame.w / w, ...
    screen = agent.must("screenshot", maxWidth=1280)
    with open("screen.jpg", "wb") as file:
        file.write(base64.b64decode(screen["jpg"]))
    print(f'screen.jpg: {screen["w"]} x {screen["h"]} pixels of the screen area {screen["frame"]}')

    shot = agent.must("capture", id=wid, maxWidth=800, quality=70)
    with open("window.jpg", "wb") as file:
        file.write(base64.b64decode(shot["jpg"]))
    print(f'window.jpg: {shot["w"]} x {shot["h"]} pixels')

    icon = agent.must("windowIcon", id=wid, size=64)
    with open("icon.png", "wb") as file:
        file.write(base64.b64decode(icon["png"]))
    print("icon.png: 64 x 64")

    agent.must("restore", id=wid)  # back to the frame it had before "fit"
    return agent.close()


if __name__ == "__main__":
    sys.exit(main())
