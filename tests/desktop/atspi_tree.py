#!/usr/bin/python3
"""Prints the accessibility tree of one application as AT-SPI shows it to a screen reader.

One node a line: depth, role, name, text, screen extents, states and description, separated
by tabs.
Line breaks inside a name or text are written as \\n. Used by the desktop tests."""

import sys
import time

import pyatspi


def escape(text):
    return (text or "").replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except (NotImplementedError, AttributeError, Exception):
        return ""


def extents_of(node):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return "%d,%d,%d,%d" % (box.x, box.y, box.width, box.height)
    except Exception:
        return ""


def states_of(node):
    try:
        states = node.getState().getStates()
        return ",".join(sorted(pyatspi.stateToString(s) for s in states))
    except Exception:
        return ""


def description_of(node):
    try:
        return node.description or ""
    except Exception:
        return ""


def walk(node, depth, out, limit):
    if node is None or depth > 40 or len(out) > limit:
        return
    try:
        role = node.getRoleName()
        name = node.name
    except Exception:
        return
    out.append("%d\t%s\t%s\t%s\t%s\t%s\t%s" % (depth, role, escape(name), escape(text_of(node)),
                                               extents_of(node), states_of(node),
                                               escape(description_of(node))))
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(min(count, 400)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out, limit)


def main():
    wanted = sys.argv[1] if len(sys.argv) > 1 else "Quillfen"
    deadline = time.time() + 20
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == wanted:
                out = []
                walk(app, 0, out, 20000)
                print("\n".join(out))
                return 0
        if time.time() > deadline:
            print("no application named %s" % wanted, file=sys.stderr)
            return 1
        time.sleep(0.3)


if __name__ == "__main__":
    sys.exit(main())
