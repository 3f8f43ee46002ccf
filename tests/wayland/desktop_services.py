#!/usr/bin/env python3
"""Stand-ins for the parts of a desktop session that a private bus lacks
where the tests run, each offering what the real one offers on its bus
interface, and the video player that holds an inhibitor.

Usage: desktop_services.py SERVICE...   (on DBUS_SESSION_BUS_ADDRESS's bus,
                                         gdm on DBUS_SYSTEM_BUS_ADDRESS's)
       desktop_services.py player gnome|kde
       desktop_services.py ask QUESTION...

Services:
  session-manager  gnome-session's org.gnome.SessionManager: Inhibit and
                   Uninhibit (an inhibitor also goes with the connection
                   that took it), the InhibitedActions property (the bits of
                   the flags held) and its PropertiesChanged, which mutter's
                   idle monitor follows
  screensaver      org.gnome.ScreenSaver at /org/gnome/ScreenSaver, as
                   gnome-shell's: GetActive, SetActive, Lock, ActiveChanged
  policy-agent     PowerDevil's org.kde.Solid.PowerManagement.PolicyAgent:
                   AddInhibition (which KWin calls for each
                   org.freedesktop.ScreenSaver.Inhibit), ReleaseInhibition,
                   HasInhibition, ListInhibitions, InhibitionsChanged
  gdm              GDM's org.gnome.DisplayManager Manager, whose Version
                   gnome-shell asks before it offers its lock
Each line on stdin is a command: `lock` and `unlock` (the screensaver's
SetActive); end of input ends it. It answers `ready` once it owns its
names, and then one line per command done.

The player, as a video player while it plays: `gnome` calls
org.gnome.SessionManager.Inhibit with the idle flag (as GTK programs do),
`kde` org.freedesktop.ScreenSaver.Inhibit (KWin's); it says `inhibiting`
and holds it until its stdin ends.

Questions, asked as the bus's user (who alone may use it), each answer one
line of JSON on stdout:
  call NAME PATH INTERFACE METHOD        the reply's values
  property NAME PATH INTERFACE PROPERTY  the property's value
  owned NAME                             whether the name has an owner
  pids                                   the process of each connection
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SESSION_MANAGER = 'org.gnome.SessionManager'
SCREENSAVER = 'org.gnome.ScreenSaver'
POLICY_AGENT = 'org.kde.Solid.PowerManagement.PolicyAgent'
DISPLAY_MANAGER = 'org.gnome.DisplayManager.Manager'
IDLE_FLAG = 8  # GSM_INHIBITOR_FLAG_IDLE


class Properties(dbus.service.Object):
    """An object whose properties are a dict per interface, read with Get and
    GetAll, their changes told with PropertiesChanged."""
    properties = {}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        try:
            return self.properties[interface][name]
        except KeyError:
            raise dbus.exceptions.DBusException(f'no property {interface}.{name}',
                                                name='org.freedesktop.DBus.Error.UnknownProperty') from None

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.properties.get(interface, {})

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature='sa{sv}as')
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class HeldByCaller:
    """Inhibitors by cookie, each let go also when the connection that took
    it goes (as gnome-session and KWin do)."""

    def __init__(self, bus, changed):
        self.bus, self.changed, self.held, self.next = bus, changed, {}, 1

    def take(self, caller, value):
        cookie, self.next = self.next, self.next + 1
        watch = self.bus.watch_name_owner(caller, lambda owner: owner or self.let_go(cookie))
        self.held[cookie] = (value, watch)
        self.changed()
        return cookie

    def let_go(self, cookie):
        if cookie in self.held:
            self.held.pop(cookie)[1].cancel()
            self.changed()


class SessionManager(Properties):
    def __init__(self, bus):
        super().__init__(bus, '/org/gnome/SessionManager')
        self.inhibitors = HeldByCaller(bus, self._changed)
        self.properties = {SESSION_MANAGER: {'InhibitedActions': dbus.UInt32(0)}}

    def _changed(self):
        actions = 0
        for flags, _ in self.inhibitors.held.values():
            actions |= flags
        self.properties[SESSION_MANAGER]['InhibitedActions'] = dbus.UInt32(actions)
        self.PropertiesChanged(SESSION_MANAGER, {'InhibitedActions': dbus.UInt32(actions)}, [])

    @dbus.service.method(SESSION_MANAGER, in_signature='susu', out_signature='u', sender_keyword='caller')
    def Inhibit(self, app_id, toplevel_xid, reason, flags, caller):
        return self.inhibitors.take(caller, int(flags))

    @dbus.service.method(SESSION_MANAGER, in_signature='u')
    def Uninhibit(self, cookie):
        self.inhibitors.let_go(int(cookie))


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/gnome/ScreenSaver')
        self.active = False

    @dbus.service.method(SCREENSAVER, out_signature='b')
    def GetActive(self):
        return self.active

    @dbus.service.method(SCREENSAVER, in_signature='b')
    def SetActive(self, active):
        if bool(active) != self.active:
            self.active = bool(active)
            self.ActiveChanged(self.active)

    @dbus.service.method(SCREENSAVER)
    def Lock(self):
        self.SetActive(True)

    @dbus.service.signal(SCREENSAVER, signature='b')
    def ActiveChanged(self, active):
        pass


class PolicyAgent(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/kde/Solid/PowerManagement/PolicyAgent')
        self.inhibitors = HeldByCaller(bus, lambda: None)

    @dbus.service.method(POLICY_AGENT, in_signature='uss', out_signature='u', sender_keyword='caller')
    def AddInhibition(self, types, app, reason, caller):
        cookie = self.inhibitors.take(caller, (int(types), str(app), str(reason)))
        self.InhibitionsChanged({app: reason}, [])
        return cookie

    @dbus.service.method(POLICY_AGENT, in_signature='u')
    def ReleaseInhibition(self, cookie):
        held = self.inhibitors.held.get(int(cookie))
        self.inhibitors.let_go(int(cookie))
        if held is not None:
            self.InhibitionsChanged({}, [held[0][1]])

    @dbus.service.method(POLICY_AGENT, in_signature='u', out_signature='b')
    def HasInhibition(self, types):
        return any(held & int(types) for (held, _, _), _ in self.inhibitors.held.values())

    @dbus.service.method(POLICY_AGENT, out_signature='a{ss}')
    def ListInhibitions(self):
        return {app: reason for (_, app, reason), _ in self.inhibitors.held.values()}

    @dbus.service.signal(POLICY_AGENT, signature='a{ss}as')
    def InhibitionsChanged(self, added, removed):
        pass


class DisplayManager(Properties):
    def __init__(self, bus):
        super().__init__(bus, '/org/gnome/DisplayManager/Manager')
        self.properties = {DISPLAY_MANAGER: {'Version': dbus.String('43.0')}}


SERVICES = {  # name: (bus name, class, on the system bus)
    'session-manager': ('org.gnome.SessionManager', SessionManager, False),
    'screensaver': ('org.gnome.ScreenSaver', ScreenSaver, False),
    'policy-agent': ('org.kde.Solid.PowerManagement.PolicyAgent', PolicyAgent, False),
    'gdm': ('org.gnome.DisplayManager', DisplayManager, True),
}


def serve(names):
    loop = GLib.MainLoop()
    kept, objects = [], {}
    for name in names:
        bus_name, make, system = SERVICES[name]
        bus = dbus.SystemBus() if system else dbus.SessionBus()
        objects[name] = make(bus)
        kept.append(dbus.service.BusName(bus_name, bus, do_not_queue=True))
    print('ready', flush=True)

    def command(source, condition):
        line = sys.stdin.readline().strip()
        if line in ('lock', 'unlock'):
            objects['screensaver'].SetActive(line == 'lock')
            print(line, flush=True)
        elif not line:
            loop.quit()
        return bool(line)
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    loop.run()


def play(desktop):
    bus = dbus.SessionBus()
    if desktop == 'gnome':
        manager = bus.get_object('org.gnome.SessionManager', '/org/gnome/SessionManager')
        manager.Inhibit('quorl-test-player', dbus.UInt32(0), 'playing a video', dbus.UInt32(IDLE_FLAG),
                        dbus_interface=SESSION_MANAGER)
    else:
        saver = bus.get_object('org.freedesktop.ScreenSaver', '/ScreenSaver')
        saver.Inhibit('quorl-test-player', 'playing a video', dbus_interface='org.freedesktop.ScreenSaver')
    print('inhibiting', flush=True)
    sys.stdin.read()


def ask(question, *args):
    bus = dbus.SessionBus()
    daemon = dbus.Interface(bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus'), 'org.freedesktop.DBus')
    if question == 'call':
        name, path, interface, method = args
        reply = bus.call_blocking(name, path, interface, method, '', ())  # None, one value, or a tuple
        answer = [] if reply is None else list(reply) if isinstance(reply, tuple) else [reply]
    elif question == 'property':
        name, path, interface, prop = args
        answer = bus.get_object(name, path).Get(interface, prop, dbus_interface=dbus.PROPERTIES_IFACE)
    elif question == 'owned':
        answer = bool(daemon.NameHasOwner(args[0]))
    else:
        answer = [int(daemon.GetConnectionUnixProcessID(name)) for name in daemon.ListNames() if name.startswith(':')]
    print(json.dumps(answer), flush=True)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    if sys.argv[1] == 'player':
        play(sys.argv[2])
    elif sys.argv[1] == 'ask':
        ask(*sys.argv[2:])
    else:
        serve(sys.argv[1:])


if __name__ == '__main__':
    main()
