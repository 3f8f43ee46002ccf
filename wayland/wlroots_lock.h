// The lock of a wlroots session without ext-session-lock (sway 1.7): the
// locker (swaylock) holds the compositor's input inhibitor
// (zwlr_input_inhibit_manager_v1) for as long as the session is locked, so
// that all input goes to it alone. The protocol has no question for
// whether one is held; asking for the inhibitor is the only way to tell:
// it fails, with a protocol error that ends the connection it was asked
// on, while another client holds it. So it is asked on a connection of its
// own, made for the one question and closed after it, just before each
// showing. When the inhibitor is granted (nobody holds it), it is let go
// in the same flush: the compositor handles both requests in one read of
// that connection, before it reads any other client's, so that a locker
// starting at that moment never finds it held, and no input can go to the
// question's connection in between. A saver handed its connection
// (WAYLAND_SOCKET) has no name to make a second one by, and asks nothing.
#pragma once

struct Client;

// Adds the lock source, which tells kLocked or kUnlocked before each
// showing, and every two seconds while the pattern shows: a lock that
// starts then covers the saver (swaylock's surface goes above it), which
// would draw on unseen beneath it; found, the pattern goes. Nothing, when
// the question finds no answer within a second (the compositor is then
// going, and the client with it).
void AddWlrootsLockSource(Client* client);
