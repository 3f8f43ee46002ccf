// The seat: its keyboard, pointer and touch, got when the seat gains each
// and let go when it loses it. Input on any of them, over any picture, ends
// the client.
#pragma once

#include <wayland-client.h>

struct Client;

struct Seat {
    wl_seat* seat;
    wl_keyboard* keyboard;
    wl_pointer* pointer;
    wl_touch* touch;
    bool pointerPlaced;  // where the pointer is has been reported
    wl_fixed_t pointerX, pointerY;
};

void BindSeat(Client* client, uint32_t name, uint32_t version);
void ReleaseSeat(Seat* seat);
