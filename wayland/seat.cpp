// The seats' devices. Any key pressed, button, scroll, touch or real
// pointer motion, on any seat, over any picture, ends the client.
#include "wayland/seat.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "wayland/client.h"

namespace {

Seat* SeatOf(void* data) { return static_cast<Seat*>(data); }
void Ended(void* data) { NoteInput(SeatOf(data)->client); }

bool HeldAtStart(const Seat& seat, uint32_t key) {
    return std::find(seat.startKeys, seat.startKeys + seat.startKeyCount, key) != seat.startKeys + seat.startKeyCount;
}

void OnKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
// The keys held as the keyboard enters: at the first enter of a keyboard
// the seat had at the start, the keys held as the saver starts, which do
// not end it, then or at a later enter while they stay held; at any other
// enter, keys pressed while the saver did not have the keyboard (on
// another surface, or on a keyboard that has just come), which end it.
void OnKeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
    Seat* seat = SeatOf(data);
    const auto* held = static_cast<const uint32_t*>(keys->data);
    const int count = int(keys->size / sizeof *held);
    if (seat->firstEnterAtStart) {
        seat->firstEnterAtStart = false;
        seat->startKeyCount = std::min(count, int(kMaxStartKeys));
        std::copy(held, held + seat->startKeyCount, seat->startKeys);
        return;
    }
    if (std::any_of(held, held + count, [seat](uint32_t key) { return !HeldAtStart(*seat, key); })) Ended(data);
}
void OnKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// A key pressed ends it; a key held as it started is one no more once it
// is released.
void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) return Ended(data);
    Seat* seat = SeatOf(data);
    seat->startKeyCount = int(std::remove(seat->startKeys, seat->startKeys + seat->startKeyCount, key) -
                              seat->startKeys);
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

// Lets a device go: released, from wl_seat version 3 on, else only
// forgotten (`seatVersion` 0: forgotten).
template <typename Device>
void LetGo(Device*& device, uint32_t seatVersion, void (*release)(Device*), void (*destroy)(Device*)) {
    if (device == nullptr) return;
    (seatVersion >= WL_KEYBOARD_RELEASE_SINCE_VERSION ? release : destroy)(device);
    device = nullptr;
}

// Each device kind is got when the seat gains it and let go when it loses
// it, as often as that happens: a keyboard unplugged and plugged again (or
// a virtual one made anew) is a new wl_keyboard, and the old one hears
// nothing more.
void OnCapabilities(void* data, wl_seat* wlSeat, uint32_t capabilities) {
    Seat* seat = SeatOf(data);
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (keyboard && seat->keyboard == nullptr) {
        seat->keyboard = wl_seat_get_keyboard(wlSeat);
        wl_keyboard_add_listener(seat->keyboard, &kKeyboardListener, seat);
        seat->firstEnterAtStart = !seat->client->started;
        seat->startKeyCount = 0;
    } else if (!keyboard) {
        LetGo(seat->keyboard, wl_seat_get_version(wlSeat), wl_keyboard_release, wl_keyboard_destroy);
    }
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (pointer && seat->pointer == nullptr) {
        seat->pointer = wl_seat_get_pointer(wlSeat);
        wl_pointer_add_listener(seat->pointer, &kPointerListener, seat);
        seat->pointerPlaced = false;
    } else if (!pointer) {
        LetGo(seat->pointer, wl_seat_get_version(wlSeat), wl_pointer_release, wl_pointer_destroy);
    }
    const bool touch = capabilities & WL_SEAT_CAPABILITY_TOUCH;
    if (touch && seat->touch == nullptr) {
        seat->touch = wl_seat_get_touch(wlSeat);
        wl_touch_add_listener(seat->touch, &kTouchListener, seat);
    } else if (!touch) {
        LetGo(seat->touch, wl_seat_get_version(wlSeat), wl_touch_release, wl_touch_destroy);
    }
}
void OnName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {OnCapabilities, OnName};

// Lets the seat and its devices go: released where their version has the
// request, or, when `withdrawn` (the compositor took the seat away), only
// forgotten: wlroots 0.15 destroys a withdrawn seat's objects itself, and a
// request on one of them, a release too, is then a protocol error that
// ends the client.
void EndSeat(Seat* seat, bool withdrawn) {
    const uint32_t version = withdrawn ? 0 : wl_seat_get_version(seat->seat);
    LetGo(seat->keyboard, version, wl_keyboard_release, wl_keyboard_destroy);
    LetGo(seat->pointer, version, wl_pointer_release, wl_pointer_destroy);
    LetGo(seat->touch, version, wl_touch_release, wl_touch_destroy);
    (version >= WL_SEAT_RELEASE_SINCE_VERSION ? wl_seat_release : wl_seat_destroy)(seat->seat);
    *seat = Seat{};
}

}  // namespace

void AddSeat(Client* client, uint32_t name, uint32_t version) {
    Seat* seat = std::find_if(client->seats, client->seats + kMaxSeats, [](const Seat& s) { return s.name == 0; });
    if (seat == client->seats + kMaxSeats) {
        std::fprintf(stderr, "quorl-wayland: more than %d seats: input on one more does not end it\n", kMaxSeats);
        return;
    }
    seat->client = client;
    seat->name = name;
    // Bound at the version that brought its release request, or lower.
    seat->seat = static_cast<wl_seat*>(wl_registry_bind(client->registry, name, &wl_seat_interface,
                                                        std::min<uint32_t>(version, WL_SEAT_RELEASE_SINCE_VERSION)));
    wl_seat_add_listener(seat->seat, &kSeatListener, seat);
    FollowIdleSeat(client);
}

void RemoveSeat(Client* client, uint32_t name) {
    for (Seat& seat : client->seats) {
        if (seat.name == name && name != 0) EndSeat(&seat, true);
    }
    FollowIdleSeat(client);
}

void ReleaseSeats(Client* client) {
    for (Seat& seat : client->seats) {
        if (seat.name != 0) EndSeat(&seat, false);
    }
}
