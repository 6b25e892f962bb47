#!/usr/bin/python3
"""Reads and drives Leafshade's windows through the accessibility bus (AT-SPI),
as a screen reader would.

usage: atspi.py dump              every shown element: role, name, description
                                  and the names of the labels naming it
       atspi.py extents <name> [<role>]
                                  "x y width height" of the shown element
       atspi.py press <name> [<role>]
                                  performs the shown element's default action
       atspi.py checked <name> [<role>]
                                  exits with 0 when the shown element is checked
       atspi.py state <name> [<role>]
                                  "enabled" or "disabled"

Elements are matched by their exact accessible name (or the start of it,
when the name given ends in "*"), and by their role name
("combo box", "button") when one is given: a label that names a control
carries the control's name too. Exits with 1 when the program or the element
is not there (yet).
"""
import sys

import pyatspi


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name.lower() == "leafshade":
            return app
    return None


def shown(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def walk(accessible):
    yield accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None and shown(child):
            yield from walk(child)


def labels(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return ",".join(names)


# AT-SPI after 2.46 (Debian 12) names a push button "button"; the older
# name is read as the newer one.
RENAMED_ROLES = {"push button": "button"}


def role_name(accessible):
    name = accessible.getRoleName()
    return RENAMED_ROLES.get(name, name)


def find(app, name, role=None):
    # A name ending in "*" matches every name it begins.
    def named(accessible):
        return accessible.name.startswith(name[:-1]) if name.endswith("*") else accessible.name == name

    for accessible in walk(app):
        if named(accessible) and (role is None or role_name(accessible) == role):
            return accessible
    return None


def main():
    app = application()
    if app is None:
        return 1
    command = sys.argv[1]
    if command == "dump":
        for accessible in walk(app):
            if accessible is app:
                continue
            print("\t".join([role_name(accessible), accessible.name, accessible.description, labels(accessible)]))
        return 0
    element = find(app, sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    if element is None:
        return 1
    if command == "extents":
        box = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x, box.y, box.width, box.height)
        return 0
    if command == "checked":
        return 0 if element.getState().contains(pyatspi.STATE_CHECKED) else 3
    if command == "state":
        print("enabled" if element.getState().contains(pyatspi.STATE_ENABLED) else "disabled")
        return 0
    if command == "press":
        action = element.queryAction()
        return 0 if action.doAction(0) else 1
    return 2


if __name__ == "__main__":
    sys.exit(main())
