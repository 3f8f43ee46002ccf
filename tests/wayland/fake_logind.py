#!/usr/bin/env python3
"""The little of logind that swayidle's before-sleep needs, on a private
bus: org.freedesktop.login1's Manager with Inhibit (a delay lock: a file
descriptor the holder closes to let the machine sleep), the BlockInhibited
property and the PrepareForSleep signal. There is no logind (no systemd)
where the tests run.

Usage: fake_logind.py (on the bus DBUS_SESSION_BUS_ADDRESS names)

One line on stdout for each event, with the CLOCK_MONOTONIC time (seconds)
it happened at: `ready T` once it owns its name, `inhibited T` when a lock
is taken, `released T` when every lock taken is let go. Commands, one a
line on stdin: `sleep` (PrepareForSleep true: the machine is about to
sleep) and `resume` (PrepareForSleep false).
"""
import os
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = 'org.freedesktop.login1.Manager'


def say(event):
    print(f'{event} {time.monotonic()}', flush=True)


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/freedesktop/login1')
        self.held = set()

    @dbus.service.method(MANAGER, in_signature='ssss', out_signature='h')
    def Inhibit(self, what, who, why, mode):
        kept, given = os.pipe()
        self.held.add(kept)
        GLib.io_add_watch(kept, GLib.IO_HUP | GLib.IO_ERR, self._let_go)
        lock = dbus.types.UnixFd(given)  # a copy goes to the caller
        os.close(given)
        say('inhibited')
        return lock

    def _let_go(self, kept, condition):
        os.close(kept)
        self.held.discard(kept)
        if not self.held:
            say('released')
        return False

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if (interface, name) != (MANAGER, 'BlockInhibited'):
            raise dbus.exceptions.DBusException(f'no property {interface}.{name} here',
                                                name='org.freedesktop.DBus.Error.UnknownProperty')
        return dbus.String('')

    @dbus.service.signal(MANAGER, signature='b')
    def PrepareForSleep(self, start):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    manager = Manager(bus)
    name = dbus.service.BusName('org.freedesktop.login1', bus)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline().strip()
        if line in ('sleep', 'resume'):
            manager.PrepareForSleep(line == 'sleep')
        elif not line:
            loop.quit()
        return bool(line)
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say('ready')
    loop.run()
    del name


if __name__ == '__main__':
    main()
