// quorl-wayland: the pattern engine as a Wayland screen saver. One process,
// one connection to the compositor and one loop for every output: each
// output has a picture of its own (its surface, buffers, patterns and
// canvases, picture.h), drawn at the output's own size and pace. The loop
// waits on the connection, the stop signals, each picture's tick timer and,
// with --idle, what its idle sources name (idle.h) at once. Input on any
// picture ends them all (with --idle, takes them away until the next idle).
//
// The stop signals (SIGTERM, SIGINT, SIGHUP) end it with 0 at every moment.
// Until the loop runs, while it connects and waits for the first round
// trips (a hung compositor may never answer, and libwayland's own waits
// go on through any signal), a handler ends the process at once: nothing
// is made by then that the compositor does not let go of itself when the
// connection closes. From the loop on they are blocked, and read from a
// signalfd in the same wait as the compositor's events, so that the saver
// lets go of what it made first. The handler is set whatever the parent
// left (a shell ignores SIGINT for a command it runs with `&`, nohup
// SIGHUP), and so is the mask.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/options.h"
#include "common/tick_clock.h"
#include "wayland/client.h"

namespace {

// The client, in static storage: its pictures are large, and the listeners
// get their addresses. Constant data: no page of it is written before it is
// used.
constinit Client TheClient{};

void LostLink(Client* client) {
    if (client->status >= 0) return;
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    if (wl_display_get_error(client->display) == EPROTO) {
        const uint32_t code = wl_display_get_protocol_error(client->display, &interface, &id);
        std::fprintf(stderr, "quorl-wayland: protocol error %u on %s@%u\n", code,
                     interface != nullptr ? interface->name : "?", id);
        EndClient(client, kExitFailed);
        return;
    }
    FailClient(client, "lost the connection to the compositor");
}

// What the idle sources wait on, after the fds[] taken so far (`count` of
// them): their descriptors added, each source's index into fds[] (-1:
// none) in `slots`; the poll's timeout in milliseconds (-1: none).
int WaitForSources(const IdleSources& idle, IdleWait* waits, int* slots, pollfd* fds, int* count) {
    int64_t first = kIdleNoTime;
    for (int i = 0; i < idle.count; ++i) {
        const IdleSource& source = idle.sources[i];
        waits[i] = source.wait != nullptr ? source.wait(source.state) : IdleWait{-1, 0, kIdleNoTime};
        slots[i] = -1;
        if (waits[i].fd >= 0) {
            slots[i] = *count;
            fds[(*count)++] = {waits[i].fd, waits[i].events, 0};
        }
        if (waits[i].at != kIdleNoTime && (first == kIdleNoTime || waits[i].at < first)) first = waits[i].at;
    }
    if (first == kIdleNoTime) return -1;
    return int(std::clamp<int64_t>((first - MonotonicNow() + 999999) / 1000000, 0, INT32_MAX));
}

// Wakes each source whose descriptor had something or whose time came.
void WakeSources(Client* client, int count, const IdleWait* waits, const int* slots, const pollfd* fds) {
    const int64_t now = MonotonicNow();
    for (int i = 0; i < count && client->status < 0; ++i) {
        const IdleSource& source = client->idle.sources[i];
        const short revents = slots[i] >= 0 ? fds[slots[i]].revents : 0;
        if (source.wake != nullptr && (revents != 0 || (waits[i].at != kIdleNoTime && now >= waits[i].at))) {
            source.wake(source.state, revents);
        }
    }
}

// Dispatches the compositor's events until the client ends; waits for the
// connection, the stop signals, the pictures' tick timers and the idle
// sources. A flush the socket cannot take whole (EAGAIN) waits for room in
// the same poll, never in a loop of its own.
void Run(Client* client, int stopSignals) {
    wl_display* display = client->display;
    pollfd fds[2 + kMaxPictures + kMaxIdleSources];
    Picture* timed[kMaxPictures];
    IdleWait waits[kMaxIdleSources];
    int slots[kMaxIdleSources];
    while (client->status < 0) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return LostLink(client);
        }
        if (client->status >= 0) {
            wl_display_cancel_read(display);
            return;
        }
        const bool flushed = wl_display_flush(display) >= 0 || errno != EAGAIN;
        fds[0] = {wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0};
        fds[1] = {stopSignals, POLLIN, 0};
        int count = 0;
        for (int i = 0; i < kMaxPictures; ++i) {
            Picture* picture = PictureIn(client, i);
            if (picture == nullptr) continue;
            timed[count] = picture;
            fds[2 + count++] = {picture->timer, POLLIN, 0};
        }
        int polled = 2 + count;
        const int sources = client->idle.count;
        const int timeout = WaitForSources(client->idle, waits, slots, fds, &polled);
        if (poll(fds, nfds_t(polled), timeout) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            FailClient(client, "poll failed");
            return;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display) < 0) return LostLink(client);
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) return LostLink(client);
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo signal;
            if (read(stopSignals, &signal, sizeof signal) == sizeof signal) EndClient(client, kExitOk);
        }
        for (int i = 0; i < count; ++i) {
            uint64_t expirations;
            if ((fds[2 + i].revents & POLLIN) && client->taken[timed[i]->slot] &&
                read(timed[i]->timer, &expirations, sizeof expirations) > 0) {
                DrawPicture(timed[i]);
            }
        }
        WakeSources(client, sources, waits, slots, fds);
    }
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void EndAtOnce(int) { _exit(kExitOk); }

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// What is missing to name the compositor's socket, or nullptr: libwayland
// itself prints a line of its own, and tries wayland-0, when there is no
// runtime folder; this says it once, in this program's words, and names
// only what is unset.
const char* MissingSession() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (std::getenv("WAYLAND_SOCKET") != nullptr || (name != nullptr && name[0] == '/')) return nullptr;
    const bool named = Set("WAYLAND_DISPLAY"), runtime = Set("XDG_RUNTIME_DIR");
    if (!named && !runtime) return "no Wayland session (WAYLAND_DISPLAY and XDG_RUNTIME_DIR unset)";
    if (!named) return "no Wayland session (WAYLAND_DISPLAY unset)";
    if (!runtime) return "XDG_RUNTIME_DIR unset: no folder to find the socket WAYLAND_DISPLAY names";
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    PictureOptions options;
    char message[256];
    if (ParseWaylandOptions(argc, argv, &options, message, sizeof message) != kOptionsOk) {
        std::fprintf(stderr, "%s\n", message);
        return kOptionsBad;
    }
    if (options.help) {
        std::fputs(kWaylandUsage, stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("quorl-wayland %s\n", QUORL_VERSION);
        return kExitOk;
    }

    if (const char* missing = MissingSession()) {
        std::fprintf(stderr, "quorl-wayland: %s\n", missing);
        return kExitFailed;
    }
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : kStopSignals) sigaddset(&stops, sig);
    const int stopSignals = signalfd(-1, &stops, SFD_CLOEXEC);
    if (stopSignals < 0) {  // once they are blocked, nothing else would end the saver
        std::perror("quorl-wayland: signalfd");
        return kExitFailed;
    }
    struct sigaction endAtOnce = {};
    endAtOnce.sa_handler = EndAtOnce;
    for (int sig : kStopSignals) sigaction(sig, &endAtOnce, nullptr);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a write to a lost connection fails instead
    Client* client = &TheClient;
    client->options = &options;
    client->status = -1;
    client->byName = std::getenv("WAYLAND_SOCKET") == nullptr;
    client->display = wl_display_connect(nullptr);
    if (client->display == nullptr) {
        if (const char* socket = std::getenv("WAYLAND_SOCKET")) {
            std::fprintf(stderr, "quorl-wayland: WAYLAND_SOCKET=%s names no open connection to a compositor\n",
                         socket);
        } else {  // set, as MissingSession found
            std::fprintf(stderr, "quorl-wayland: cannot connect to the Wayland compositor '%s'\n",
                         std::getenv("WAYLAND_DISPLAY"));
        }
        return kExitFailed;
    }
    StartClient(client);
    sigprocmask(SIG_BLOCK, &stops, nullptr);  // from now on read from the signalfd
    if (client->status < 0 && !client->started) LostLink(client);  // a round trip failed
    Run(client, stopSignals);
    ReleaseClient(client);
    wl_display_disconnect(client->display);
    close(stopSignals);
    return client->status;
}
