// quorl-wayland: the pattern engine as a Wayland screen saver. This process
// owns main, the options and the outputs: it watches the compositor's
// registry and runs one picture per output in a child process
// (output_picture.cpp), since the engine keeps its state process-wide and
// xscreensaver, too, runs one hack per screen. Each child is a client of
// its own bound to its output only, so each draws at its output's own size
// and pace, and wakes only for its own frames and ticks. Without a layer
// shell each output still gets a picture of its own: a fullscreen window
// on it. Input on any picture ends them all.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "wayland/layer_shell.h"
#include "wayland/output_picture.h"
#include "common/options.h"
#include "xdg-shell-client-protocol.h"

namespace {

enum : int { kExitOk = 0, kExitFailed = 1 };
// Outputs covered at once (a picture process each); any beyond are named
// on stderr, never left bare in silence.
enum : int { kMaxPictures = 64 };

struct Child {
    pid_t pid;            // 0: a free slot
    uint32_t outputName;  // 0: the fallback window
    bool letGo;           // its output went away: its end ends nothing else
};

struct Saver {
    const HackOptions* options;
    wl_display* display;
    int signals;  // a signalfd: the stop signals and SIGCHLD
    bool layerShell, xdgShell, started;
    uint32_t firstOutputs[kMaxPictures];  // announced before the first round trip ended
    int firstOutputCount;
    Child children[kMaxPictures];
    int status;  // the exit status once ended, else -1
};

void Finish(Saver* saver, int status) {
    if (saver->status < 0) saver->status = status;
}

void LeaveUncovered(uint32_t outputName) {
    std::fprintf(stderr, "quorl-wayland: more than %d outputs; output %u left uncovered\n", kMaxPictures,
                 outputName);
}

// Runs a picture in a child process; the picture never returns into this
// process's code.
void StartPicture(Saver* saver, uint32_t outputName) {
    Child* slot = nullptr;
    for (Child& child : saver->children) {
        if (child.pid == 0 && slot == nullptr) slot = &child;
    }
    if (slot == nullptr) {
        LeaveUncovered(outputName);
        return;
    }
    const pid_t parent = getpid();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("quorl-wayland: fork");
        Finish(saver, kExitFailed);
        return;
    }
    if (pid == 0) {
        // A picture ends with the saver, even one killed outright.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(kPictureEnded);
        close(wl_display_get_fd(saver->display));  // the parent's connection, not this client's
        close(saver->signals);
        sigset_t stops;
        sigemptyset(&stops);
        for (int stop : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, stop);
        const int stopSignals = signalfd(-1, &stops, SFD_CLOEXEC);
        if (stopSignals < 0) {
            std::perror("quorl-wayland: signalfd");
            std::exit(kPictureFailed);
        }
        std::exit(RunOutputPicture(outputName, *saver->options, stopSignals));  // with the sanitizers' leak check, in their builds
    }
    *slot = {pid, outputName, false};
}

void OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
    auto* saver = static_cast<Saver*>(data);
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) saver->layerShell = true;
    if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) saver->xdgShell = true;
    if (std::strcmp(interface, wl_output_interface.name) != 0) return;
    if (!saver->started) {
        if (saver->firstOutputCount < kMaxPictures) {
            saver->firstOutputs[saver->firstOutputCount++] = name;
        } else {
            LeaveUncovered(name);
        }
    } else {
        StartPicture(saver, name);  // an output added while it runs
    }
}

void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* saver = static_cast<Saver*>(data);
    for (Child& child : saver->children) {
        if (child.pid != 0 && child.outputName == name && name != 0) {
            child.letGo = true;
            kill(child.pid, SIGTERM);
        }
    }
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// Every output's picture, once the first round trip has told which shells
// there are: a layer surface on each, or else a fullscreen window on each
// (or, with no output announced, one where the compositor puts it).
void StartPictures(Saver* saver) {
    saver->started = true;
    if (!saver->layerShell) {
        if (!saver->xdgShell) {
            std::fputs("quorl-wayland: the compositor offers neither a layer shell nor xdg-shell\n", stderr);
            Finish(saver, kExitFailed);
            return;
        }
        std::fputs("quorl-wayland: no layer shell (zwlr_layer_shell_v1): showing a fullscreen window on each "
                   "output instead\n",
                   stderr);
        if (saver->firstOutputCount == 0) StartPicture(saver, 0);
    }
    for (int i = 0; i < saver->firstOutputCount; ++i) StartPicture(saver, saver->firstOutputs[i]);
}

// Collects the pictures that ended; one that ended for a reason of its own
// (input, a stop signal, a failure, the compositor gone) ends the saver.
void ReapPictures(Saver* saver) {
    int wstatus = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &wstatus, WNOHANG)) > 0) {
        for (Child& child : saver->children) {
            if (child.pid != pid) continue;
            child.pid = 0;
            const int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            if (child.letGo || code == kPictureLetGo) continue;
            if (code == kPictureEnded) {
                Finish(saver, kExitOk);
            } else if (code == kPictureLostLink) {
                std::fputs("quorl-wayland: lost the connection to the compositor\n", stderr);
                Finish(saver, kExitFailed);
            } else {
                if (code < 0) {
                    std::fprintf(stderr, "quorl-wayland: the picture of output %u ended by signal %d\n",
                                 child.outputName, WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
                }
                Finish(saver, kExitFailed);
            }
        }
    }
}

void StopPictures(Saver* saver) {
    for (Child& child : saver->children) {
        if (child.pid != 0) kill(child.pid, SIGTERM);
    }
    for (Child& child : saver->children) {
        if (child.pid != 0) waitpid(child.pid, nullptr, 0);
        child.pid = 0;
    }
}

// Waits for the registry and the signals until the saver ends. A flush
// the socket cannot take whole (EAGAIN) waits for room in the same poll,
// never in a loop of its own.
void Run(Saver* saver) {
    wl_display* display = saver->display;
    while (saver->status < 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            std::fputs("quorl-wayland: lost the connection to the compositor\n", stderr);
            Finish(saver, kExitFailed);
            break;
        }
        const bool flushed = wl_display_flush(display) >= 0 || errno != EAGAIN;
        pollfd fds[2] = {{wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0},
                         {saver->signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            std::perror("quorl-wayland: poll");
            Finish(saver, kExitFailed);
            break;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo signal;
            if (read(saver->signals, &signal, sizeof signal) == sizeof signal) {
                if (signal.ssi_signo == SIGCHLD) {
                    ReapPictures(saver);
                } else {
                    Finish(saver, kExitOk);
                }
            }
        }
        if (saver->status < 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) &&
            wl_display_dispatch(display) < 0) {
            std::fputs("quorl-wayland: lost the connection to the compositor\n", stderr);
            Finish(saver, kExitFailed);
        }
    }
}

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
    HackOptions options;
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
    // The stop signals and the children's ends arrive as reads of one
    // signalfd, in the same wait as the compositor's events.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&handled, sig);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a write to a lost connection fails instead
    Saver saver = {};
    saver.options = &options;
    saver.status = -1;
    saver.signals = signalfd(-1, &handled, SFD_CLOEXEC);
    if (saver.signals < 0) {  // the stop signals are blocked: without it nothing would end the saver
        std::perror("quorl-wayland: signalfd");
        return kExitFailed;
    }
    saver.display = wl_display_connect(nullptr);
    if (saver.display == nullptr) {
        std::fprintf(stderr, "quorl-wayland: cannot connect to the Wayland compositor '%s'\n",
                     std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
        return kExitFailed;
    }
    wl_registry* registry = wl_display_get_registry(saver.display);
    wl_registry_add_listener(registry, &kRegistryListener, &saver);
    if (wl_display_roundtrip(saver.display) < 0) {
        std::fputs("quorl-wayland: lost the connection to the compositor\n", stderr);
        return kExitFailed;
    }
    StartPictures(&saver);
    Run(&saver);
    StopPictures(&saver);
    wl_registry_destroy(registry);
    wl_display_disconnect(saver.display);
    return saver.status;
}
