// The seat's devices. Any key pressed, button, scroll, touch or real
// pointer motion, over any picture, ends the client.
#include "wayland/seat.h"

#include <unistd.h>

#include "wayland/client.h"

namespace {

void Ended(void* data) { EndClient(static_cast<Client*>(data), kExitOk); }
Seat* SeatOf(void* data) { return &static_cast<Client*>(data)->seat; }

void OnKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void OnKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// A key pressed ends it; the release of a key held as it started does not.
void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) Ended(data);
}
void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {OnKeymap,    OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,       OnModifiers,     OnRepeatInfo};

// The pointer enters where it is: the cursor is hidden, and that place is
// where the pointer is, not a motion. A motion event that only reports
// that place again (a compositor's first one over a new surface) is no
// motion either.
void OnPointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    Seat* seat = SeatOf(data);
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    seat->pointerPlaced = true;
    seat->pointerX = x;
    seat->pointerY = y;
}
void OnPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) { SeatOf(data)->pointerPlaced = false; }
void OnPointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Seat* seat = SeatOf(data);
    if (seat->pointerPlaced && (x != seat->pointerX || y != seat->pointerY)) Ended(data);
    seat->pointerPlaced = true;
    seat->pointerX = x;
    seat->pointerY = y;
}
void OnButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) { Ended(data); }
void OnAxis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) { Ended(data); }
void OnPointerFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, uint32_t) {}
void OnAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnAxisDiscrete(void* data, wl_pointer*, uint32_t, int32_t) { Ended(data); }

const wl_pointer_listener kPointerListener = {OnPointerEnter, OnPointerLeave, OnPointerMotion, OnButton,
                                              OnAxis,         OnPointerFrame, OnAxisSource,    OnAxisStop,
                                              OnAxisDiscrete, nullptr};

void OnTouchDown(void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
    Ended(data);
}
void OnTouchUp(void*, wl_touch*, uint32_t, uint32_t, int32_t) {}
void OnTouchMotion(void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {}
void OnTouchFrame(void*, wl_touch*) {}
void OnTouchCancel(void*, wl_touch*) {}

const wl_touch_listener kTouchListener = {OnTouchDown,   OnTouchUp, OnTouchMotion, OnTouchFrame,
                                          OnTouchCancel, nullptr,   nullptr};

// Each device kind is got when the seat gains it and let go when it loses
// it, as often as that happens: a keyboard unplugged and plugged again (or
// a virtual one made anew) is a new wl_keyboard, and the old one hears
// nothing more.
void OnCapabilities(void* data, wl_seat* wlSeat, uint32_t capabilities) {
    Seat* seat = SeatOf(data);
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (keyboard && seat->keyboard == nullptr) {
        seat->keyboard = wl_seat_get_keyboard(wlSeat);
        wl_keyboard_add_listener(seat->keyboard, &kKeyboardListener, data);
    } else if (!keyboard && seat->keyboard != nullptr) {
        wl_keyboard_release(seat->keyboard);
        seat->keyboard = nullptr;
    }
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (pointer && seat->pointer == nullptr) {
        seat->pointer = wl_seat_get_pointer(wlSeat);
        wl_pointer_add_listener(seat->pointer, &kPointerListener, data);
        seat->pointerPlaced = false;
    } else if (!pointer && seat->pointer != nullptr) {
        wl_pointer_release(seat->pointer);
        seat->pointer = nullptr;
    }
    const bool touch = capabilities & WL_SEAT_CAPABILITY_TOUCH;
    if (touch && seat->touch == nullptr) {
        seat->touch = wl_seat_get_touch(wlSeat);
        wl_touch_add_listener(seat->touch, &kTouchListener, data);
    } else if (!touch && seat->touch != nullptr) {
        wl_touch_release(seat->touch);
        seat->touch = nullptr;
    }
}
void OnName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {OnCapabilities, OnName};

}  // namespace

void BindSeat(Client* client, uint32_t name, uint32_t version) {
    Seat* seat = &client->seat;
    if (seat->seat != nullptr) return;  // the first seat's devices end it
    seat->seat = static_cast<wl_seat*>(wl_registry_bind(client->registry, name, &wl_seat_interface,
                                                         version < 5 ? version : 5));
    wl_seat_add_listener(seat->seat, &kSeatListener, client);
}

void ReleaseSeat(Seat* seat) {
    if (seat->keyboard != nullptr) wl_keyboard_release(seat->keyboard);
    if (seat->pointer != nullptr) wl_pointer_release(seat->pointer);
    if (seat->touch != nullptr) wl_touch_release(seat->touch);
    if (seat->seat != nullptr) wl_seat_release(seat->seat);
    *seat = Seat{};
}
