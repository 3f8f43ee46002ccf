"""Keys for mutter, which has no virtual keyboard protocol: its
RemoteDesktop service on the session bus (org.gnome.Mutter.RemoteDesktop),
through GLib's D-Bus client (Debian's python3-gi).

    python3 -m quorl_support.remote_desktop BUS-ADDRESS

A remote desktop session lives as long as the connection that made it, so
this program keeps one for its whole life (a keyboard that never goes
away). It reads commands from stdin, one a line, as the tests' virtual
pointer does (quorl_support.compositor.VirtualPointer drives both):
    hello | key KEYCODE (evdev's: pressed and released) | motion DX DY
    (a relative motion of its pointer)
answering each with the CLOCK_MONOTONIC time (seconds) just before it was
sent, once mutter has answered the call.
"""
import sys
import time

from gi.repository import Gio, GLib

SERVICE = 'org.gnome.Mutter.RemoteDesktop'
SESSION = SERVICE + '.Session'
SHIFT = 42  # KEY_LEFTSHIFT


def main():
    bus = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def call(path, interface, method, signature=None, *args):
        return bus.call_sync(SERVICE, path, interface, method, GLib.Variant(signature, args) if signature else None,
                             None, Gio.DBusCallFlags.NONE, 10000, None).unpack()

    (session,) = call('/org/gnome/Mutter/RemoteDesktop', SERVICE, 'CreateSession')
    call(session, SESSION, 'Start')
    commands = {
        'hello': lambda: None,
        'key': lambda code: [call(session, SESSION, 'NotifyKeyboardKeycode', '(ub)', int(code), pressed)
                             for pressed in (True, False)],
        'motion': lambda dx, dy: call(session, SESSION, 'NotifyPointerMotionRelative', '(dd)', float(dx), float(dy)),
    }
    # mutter makes the session's keyboard at its first event, and that event
    # reaches no client: one, before any client is there, so that the seat
    # has a keyboard from then on.
    commands['key'](SHIFT)
    for line in sys.stdin:
        name, *args = line.split()
        sent = time.monotonic()
        commands[name](*args)
        print(sent, flush=True)


if __name__ == '__main__':
    main()
