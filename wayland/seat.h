// The seats: every wl_seat the compositor announces, each with its
// keyboard, pointer and touch, got when the seat gains each and let go when
// it loses it; a seat withdrawn is let go, one announced again bound anew.
// Input on any of them, over any picture, ends the client (with --idle,
// takes the pattern away).
#pragma once

#include <wayland-client.h>

#include <cstdint>

struct Client;

enum : int {
    kMaxSeats = 16,      // seats followed at once; any beyond are named on stderr
    kMaxStartKeys = 16,  // keys remembered as held when the saver started
};

struct Seat {
    Client* client;
    uint32_t name;  // the registry's; 0 while the slot is free
    wl_seat* seat;
    wl_keyboard* keyboard;
    wl_pointer* pointer;
    wl_touch* touch;
    // A key already held as the saver starts does not end it: the keys in
    // the first enter of a keyboard the seat had at the start. A keyboard
    // that comes later (plugged in, woken by a key) has no such keys: a key
    // in its enter ends it.
    bool firstEnterAtStart;  // the keyboard was got at the start, and has not entered so far
    uint32_t startKeys[kMaxStartKeys];
    int startKeyCount;
    bool pointerPlaced;  // where the pointer is has been reported
    wl_fixed_t pointerX, pointerY;
};

// A wl_seat announced: bound and followed, or named on stderr when every
// seat is taken.
void AddSeat(Client* client, uint32_t name, uint32_t version);
// A global withdrawn: when it is a seat, the seat is let go.
void RemoveSeat(Client* client, uint32_t name);
// Lets every seat go.
void ReleaseSeats(Client* client);
