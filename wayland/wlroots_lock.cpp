#include "wayland/wlroots_lock.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/tick_clock.h"
#include "wayland/client.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"

namespace {

constexpr int64_t kAnswerNanos = 1000000000;
constexpr int64_t kWhileShownNanos = 2000000000;

enum class Answer : uint8_t { kHeld, kFree, kUnknown };

struct Question {
    zwlr_input_inhibit_manager_v1* manager;
    wl_callback* sync;  // asked, not yet answered
};

// libwayland logs every protocol error it receives: the refusal asked
// for is none to log. Other lines go to stderr, as by default. (Its log
// handler is the process's, and takes no state: so is the flag.)
bool Asking = false;
void LogUnlessAsking(const char* format, va_list arguments) {
    if (!Asking) std::vfprintf(stderr, format, arguments);
}

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* question = static_cast<Question*>(data);
    if (std::strcmp(interface, zwlr_input_inhibit_manager_v1_interface.name) == 0 && question->manager == nullptr) {
        question->manager = static_cast<zwlr_input_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_input_inhibit_manager_v1_interface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnSynced(void* data, wl_callback* callback, uint32_t) {
    static_cast<Question*>(data)->sync = nullptr;
    wl_callback_destroy(callback);
}
const wl_callback_listener kSyncListener = {OnSynced};

// Sends what is queued and a sync, and dispatches until the compositor has
// answered it: false on an error of the connection or at `deadline`.
bool Sync(wl_display* display, Question* question, int64_t deadline) {
    question->sync = wl_display_sync(display);
    wl_callback_add_listener(question->sync, &kSyncListener, question);
    while (question->sync != nullptr) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return false;
        }
        if (question->sync == nullptr) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        const int64_t left = deadline - MonotonicNow();
        pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
        const int ready = left > 0 ? poll(&fd, 1, int(left / 1000000) + 1) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) continue;
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

Answer AskForTheInhibitor() {
    wl_log_set_handler_client(LogUnlessAsking);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return Answer::kUnknown;
    const int64_t deadline = MonotonicNow() + kAnswerNanos;
    Question question = {};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &question);
    Answer answer = Answer::kUnknown;
    if (Sync(display, &question, deadline) && question.manager != nullptr) {
        zwlr_input_inhibitor_v1_destroy(zwlr_input_inhibit_manager_v1_get_inhibitor(question.manager));
        Asking = true;
        const bool granted = Sync(display, &question, deadline);
        Asking = false;
        if (granted) {
            answer = Answer::kFree;
        } else if (wl_display_get_error(display) == EPROTO) {
            const wl_interface* interface = nullptr;
            const uint32_t code = wl_display_get_protocol_error(display, &interface, nullptr);
            if (interface == &zwlr_input_inhibit_manager_v1_interface &&
                code == ZWLR_INPUT_INHIBIT_MANAGER_V1_ERROR_ALREADY_INHIBITED) {
                answer = Answer::kHeld;
            }
        }
    }
    if (question.sync != nullptr) wl_callback_destroy(question.sync);
    if (question.manager != nullptr) zwlr_input_inhibit_manager_v1_destroy(question.manager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answer;
}

void Ask(void* data) {
    auto* client = static_cast<Client*>(data);
    client->lockAsked = MonotonicNow();
    switch (AskForTheInhibitor()) {
    case Answer::kHeld: NoteIdleEvent(client, IdleEvent::kLocked); break;
    case Answer::kFree: NoteIdleEvent(client, IdleEvent::kUnlocked); break;
    case Answer::kUnknown: break;
    }
}

// While the pattern shows, asked again every kWhileShownNanos: a lock that
// starts then goes on the screen above the saver's surfaces, and the
// saver would draw on unseen beneath it until the next key.
IdleWait WaitWhileShown(void* data) {
    const auto* client = static_cast<Client*>(data);
    return {-1, 0, client->shown ? client->lockAsked + kWhileShownNanos : kIdleNoTime};
}
void WakeWhileShown(void* data, short) {
    if (static_cast<Client*>(data)->shown) Ask(data);
}

}  // namespace

void AddWlrootsLockSource(Client* client) {
    AddIdleSource(client, {client, WaitWhileShown, WakeWhileShown, Ask, nullptr});
}
