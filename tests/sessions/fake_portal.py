"""A desktop portal that offers only GlobalShortcuts, for the cases no real
desktop here produces: a bind the user cancels or the desktop refuses, and
keys the desktop chooses itself. It follows the documented interface (the
Request objects at the path the caller's token names, a Response that may
come before the method's reply, sessions that close with Close or their
caller) and behaves as KDE Plasma 5.27's portal does where that differs:
the session's shortcuts come only from CreateSession's options, and every
BindShortcuts counts as opening the desktop's settings.

    fake_portal.py STATE-FILE LOG-FILE [--slow-start MS] [--random-handles] [--own-handles]
                   [--require-app-id]

The state file (JSON) keeps the keys of each session name across runs, as
a desktop's own settings would. The log gets one line per method call. A
test drives the desktop through org.leafshade.test.FakePortal at
/org/leafshade/test: Press(), Reassign(trigger), CloseSessions(), SetBindResponse(code),
SetBindDelay(milliseconds), SetAssignedTrigger(trigger), DieDuringNextBind().

Like newer portals it has the host registry (org.freedesktop.host.portal.Registry),
which takes a caller's application ID only before any other call of that
caller. The options make it a harder portal: --slow-start answers nothing
before MS milliseconds have passed (a portal the bus starts slowly at
login), --random-handles answers every request on a path below the one
its token names (as a portal does for a path still in use),
--own-handles ignores the token and names request paths itself (as very
old portals did), and --require-app-id refuses CreateSession to a caller
without an ID.
"""

import argparse
import json
import os
import secrets
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
CONTROL = "org.leafshade.test.FakePortal"

REGISTRY = "org.freedesktop.host.portal.Registry"

parser = argparse.ArgumentParser()
parser.add_argument("state_file")
parser.add_argument("log_file")
parser.add_argument("--slow-start", type=int, default=0)
parser.add_argument("--random-handles", action="store_true")
parser.add_argument("--own-handles", action="store_true")
parser.add_argument("--require-app-id", action="store_true")
arguments = parser.parse_args()
state_file, log_file = arguments.state_file, arguments.log_file


def log(line):
    with open(log_file, "a") as out:
        out.write(line + "\n")


def load_keys():
    try:
        with open(state_file) as source:
            return json.load(source)
    except FileNotFoundError:
        return {}


def save_keys(keys):
    with open(state_file, "w") as out:
        json.dump(keys, out)


def sender_part(sender):
    return sender[1:].replace(".", "_")


def shortcut_list(shortcuts, triggers):
    listed = []
    for shortcut_id, properties in shortcuts:
        entry = {"description": dbus.String(properties.get("description", ""))}
        trigger = triggers.get(shortcut_id)
        if trigger is None:
            continue
        entry["trigger_description"] = dbus.String(trigger)
        listed.append(dbus.Struct((dbus.String(shortcut_id), dbus.Dictionary(entry, signature="sv"))))
    return dbus.Array(listed, signature="(sa{sv})")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST)
    def Close(self):
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, portal, bus, path, name, owner, shortcuts):
        super().__init__(bus, path)
        self.portal, self.path, self.name, self.owner = portal, path, name, owner
        # Only these count: BindShortcuts' own list is not read (5.27).
        self.shortcuts = [(str(i), {str(k): str(v) for k, v in p.items()}) for i, p in shortcuts]

    def triggers(self):
        return self.portal.keys.get(self.name, {})

    @dbus.service.method(SESSION)
    def Close(self):
        log("Close " + self.name)
        self.portal.drop(self)

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.keys = load_keys()
        self.sessions = {}
        self.bind_response = 0
        self.bind_delay_ms = 0
        # Keys the desktop chooses itself at a bind, in place of the
        # preferred ones; none takes the preferred ones.
        self.assigned_trigger = None
        self.dies_at_bind = False
        # Callers that made a portal call, and the IDs they registered.
        self.callers = set()
        self.app_ids = {}
        self.ready_at = GLib.get_monotonic_time() + arguments.slow_start * 1000
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    def owner_changed(self, name, old, new):
        if new == "":
            for session in [s for s in self.sessions.values() if s.owner == name]:
                log("Gone " + session.name)
                self.drop(session)

    def drop(self, session):
        if self.sessions.pop(session.path, None) is not None:
            session.remove_from_connection()

    def called(self, sender):
        self.callers.add(sender)

    def when_ready(self, answer):
        """Answers at once, or once the slow start is over."""
        wait_ms = (self.ready_at - GLib.get_monotonic_time()) // 1000
        if wait_ms <= 0:
            answer()
            return
        GLib.timeout_add(wait_ms, lambda: answer() and False)

    def answer(self, sender, options, response, results, delay_ms=0):
        token = str(options.get("handle_token", "t%d" % id(options)))
        if arguments.own_handles:
            self.handles = getattr(self, "handles", 0) + 1
            token = "request%d" % self.handles
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender_part(sender), token)
        if arguments.random_handles:
            path += "/" + secrets.token_hex(4)
        request = Request(self.bus, path)

        def respond():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        if delay_ms:
            # As a desktop that asks the user first.
            GLib.timeout_add(delay_ms, respond)
        else:
            # Before the method returns, as a quick portal may: a caller
            # that listens only after the reply misses it.
            respond()
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def Get(self, interface, name, sender=None, reply=None, error=None):
        self.called(sender)

        def answer():
            if interface == SHORTCUTS and name == "version":
                reply(dbus.UInt32(1, variant_level=1))
            elif interface == REGISTRY and name == "version":
                reply(dbus.UInt32(1, variant_level=1))
            else:
                error(dbus.exceptions.DBusException("No such property",
                                                    name="org.freedesktop.DBus.Error.InvalidArgs"))
            return False

        self.when_ready(answer)

    @dbus.service.method(REGISTRY, in_signature="sa{sv}", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def Register(self, app_id, options, sender=None, reply=None, error=None):
        def answer():
            if sender in self.callers or sender in self.app_ids:
                log("Register %s refused" % app_id)
                error(dbus.exceptions.DBusException("Connection already associated with an application ID",
                                                    name="org.freedesktop.portal.Error.Failed"))
            else:
                log("Register %s" % app_id)
                self.app_ids[sender] = str(app_id)
                reply()
            return False

        self.when_ready(answer)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.called(sender)
        name = str(options.get("session_handle_token", "s"))
        path = "/org/freedesktop/portal/desktop/session/%s/%s" % (sender_part(sender), name)
        log("CreateSession %s shortcuts=%d app=%s" % (name, len(options.get("shortcuts", [])),
                                                      self.app_ids.get(sender, "")))
        if arguments.require_app_id and not self.app_ids.get(sender):
            raise dbus.exceptions.DBusException("An app id is required", name="org.freedesktop.portal.Error.NotAllowed")
        if path in self.sessions:
            raise dbus.exceptions.DBusException("Session exists", name="org.freedesktop.DBus.Error.InvalidArgs")
        session = Session(self, self.bus, path, name, sender, options.get("shortcuts", []))
        self.sessions[path] = session
        return self.answer(sender, options, 0, {"session_handle": dbus.String(path, variant_level=1)})

    def session_of(self, handle, sender):
        session = self.sessions.get(str(handle))
        if session is None or session.owner != sender:
            raise dbus.exceptions.DBusException("No session", name="org.freedesktop.DBus.Error.AccessDenied")
        return session

    @dbus.service.method(SHORTCUTS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, handle, options, sender=None):
        self.called(sender)
        session = self.session_of(handle, sender)
        log("ListShortcuts " + session.name)
        listed = shortcut_list(session.shortcuts, session.triggers())
        return self.answer(sender, options, 0, {"shortcuts": dbus.Array(listed, variant_level=1)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, handle, shortcuts, parent_window, options, sender=None):
        self.called(sender)
        session = self.session_of(handle, sender)
        log("BindShortcuts %s (opens the settings)" % session.name)
        if self.dies_at_bind:
            # Gone while the user looks at the settings: the request is
            # made, its answer never comes.
            log("dies")
            GLib.timeout_add(300, lambda: os._exit(1))
            return self.answer(sender, options, 0, {}, 60000)
        if self.bind_response != 0:
            return self.answer(sender, options, self.bind_response, {}, self.bind_delay_ms)
        triggers = dict(session.triggers())
        for shortcut_id, properties in session.shortcuts:
            triggers[shortcut_id] = self.assigned_trigger or properties.get("preferred_trigger", "")
        self.keys[session.name] = triggers
        save_keys(self.keys)
        listed = shortcut_list(session.shortcuts, triggers)
        return self.answer(sender, options, 0, {"shortcuts": dbus.Array(listed, variant_level=1)},
                           self.bind_delay_ms)

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session, shortcuts):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, "/org/leafshade/test")
        self.portal = portal

    @dbus.service.method(CONTROL, out_signature="u")
    def Press(self):
        """The user presses the keys: every session that holds keys hears it."""
        pressed = 0
        for session in list(self.portal.sessions.values()):
            for shortcut_id, trigger in session.triggers().items():
                if trigger:
                    stamp = dbus.UInt64(GLib.get_monotonic_time() // 1000)
                    empty = dbus.Dictionary({}, signature="sv")
                    self.portal.Activated(dbus.ObjectPath(session.path), shortcut_id, stamp, empty)
                    self.portal.Deactivated(dbus.ObjectPath(session.path), shortcut_id, stamp, empty)
                    pressed += 1
        return dbus.UInt32(pressed)

    @dbus.service.method(CONTROL, in_signature="s")
    def Reassign(self, trigger):
        """The user gives every shortcut other keys in the desktop's settings."""
        for session in self.portal.sessions.values():
            triggers = {shortcut_id: str(trigger) for shortcut_id, _ in session.shortcuts}
            self.portal.keys[session.name] = triggers
            self.portal.ShortcutsChanged(dbus.ObjectPath(session.path),
                                         shortcut_list(session.shortcuts, triggers))
        save_keys(self.portal.keys)

    @dbus.service.method(CONTROL)
    def CloseSessions(self):
        """The desktop ends every session itself."""
        for session in list(self.portal.sessions.values()):
            log("Closed " + session.name)
            session.Closed(dbus.Dictionary({}, signature="sv"))
            self.portal.drop(session)

    @dbus.service.method(CONTROL, in_signature="u")
    def SetBindResponse(self, code):
        self.portal.bind_response = int(code)

    @dbus.service.method(CONTROL, in_signature="u")
    def SetBindDelay(self, milliseconds):
        self.portal.bind_delay_ms = int(milliseconds)

    @dbus.service.method(CONTROL)
    def DieDuringNextBind(self):
        self.portal.dies_at_bind = True

    @dbus.service.method(CONTROL, in_signature="s")
    def SetAssignedTrigger(self, trigger):
        self.portal.assigned_trigger = str(trigger) or None


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    Control(bus, portal)
    # Named last: once the name is there, everything answers.
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    log("ready")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
