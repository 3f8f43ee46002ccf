// quorl for Linux: the pattern engine as an xscreensaver hack. This layer
// owns main, the options, the window, the event loop and the tick, as
// windows/saverlib/ and windows/shell/ own them in the Windows saver; the
// engine draws through x11/x11_binding.h.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "engine/pattern.h"
#include "x11/x11_binding.h"
#include "common/options.h"
#include "common/tick_clock.h"

// The hack's one pattern, at namespace scope under a plain name: the tests
// and benches find it by its symbol and count its ticks from the process's
// memory (tools/quorl_support/engine.py).
Pattern ProcessPattern;

namespace {

enum : int { kExitOk = 0, kExitFailed = 1 };
enum : unsigned { kOwnWidth = 800, kOwnHeight = 600 };

// The stop signal that arrived (SIGTERM, SIGINT or SIGHUP), 0 while none has.
volatile sig_atomic_t StopSignal = 0;

// What the X error handler saw since start.
struct XErrorSeen {
    bool windowGone;  // BadWindow or BadDrawable: the picture's window is gone
    int otherCode;    // the first other error, 0 if none
    char text[160];
} Errors;

struct Picture {
    Window window;
    int width, height;
    Pattern* pattern;
    PatternSettings settings;
    HDC dc;
    bool started;     // an own window starts when it is first mapped
    int64_t drawn;    // ticks since the last start
};

void RequestStop(int signal_number) { StopSignal = signal_number; }

int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        Errors.windowGone = true;
    } else if (Errors.otherCode == 0) {
        Errors.otherCode = error->error_code;
        XGetErrorText(display, error->error_code, Errors.text, sizeof Errors.text);
    }
    return 0;
}

[[noreturn]] int OnConnectionLost(Display*) {
    std::fputs("quorl: lost the connection to the X server\n", stderr);
    std::_Exit(kExitFailed);
}

// Signals that end the hack arrive only while it waits (ppoll), so a tick
// is never cut in half and no wake-up is lost. The mask returned is the one
// to wait with.
sigset_t CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigset_t stops, waiting;
    sigemptyset(&stops);
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(stop, &action, nullptr);
        sigaddset(&stops, stop);
    }
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&waiting, stop);
    // A write to a lost connection then fails with EPIPE, which Xlib
    // reports through OnConnectionLost, instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    return waiting;
}

// After the clean-up, a stop signal ends the process as it would have
// without a handler, so that the parent (the xscreensaver daemon, a shell)
// sees which signal ended it rather than an exit status.
[[noreturn]] void EndBySignal(int signal_number) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // as at exit, which the signal skips: a leak still ends in a report
#endif
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    raise(signal_number);  // blocked: pending until the unblock below
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::_Exit(128 + signal_number);  // not reached: the default action ends the process
}

Window MakeOwnWindow(Display* display, Atom closeAtom) {
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, kOwnWidth, kOwnHeight, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XStoreName(display, window, "Quorl");
    // Window managers and xprop tell programs apart by the class; ICCCM
    // asks for it before the window is mapped, when a manager reads it.
    char name[] = "quorl", className[] = "Quorl";
    XClassHint classHint = {name, className};
    XSetClassHint(display, window, &classHint);
    Atom protocols[] = {closeAtom};
    XSetWMProtocols(display, window, protocols, 1);
    return window;
}

// Clears the picture to black and starts the pattern at its size.
void StartPicture(Picture* picture) {
    ClearX11Drawable(picture->width, picture->height);
    InitPattern(picture->pattern, picture->settings, picture->width, picture->height, picture->dc);
    FlushX11Drawing();  // the clear shows even when no tick follows
    picture->started = true;
    picture->drawn = 0;
}

// Handles the events Xlib has read; false when the picture's window is gone.
bool HandleEvents(Display* display, Picture* picture, Atom closeAtom) {
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case ConfigureNotify:
            if (event.xconfigure.window == picture->window &&
                (event.xconfigure.width != picture->width || event.xconfigure.height != picture->height)) {
                picture->width = event.xconfigure.width;
                picture->height = event.xconfigure.height;
                if (picture->started) StartPicture(picture);
            }
            break;
        case Expose:
            // A part of the window was uncovered, where another window's
            // pixels may still show (a window without a background): it
            // becomes black at once, as the Windows saver's black background
            // brush paints it. Figures come back as the pattern passes again.
            if (event.xexpose.window == picture->window) {
                ClearX11Area(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
                FlushX11Drawing();
            }
            break;
        case MapNotify:
            if (event.xmap.window == picture->window && !picture->started) StartPicture(picture);
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == picture->window) return false;
            break;
        case ClientMessage:
            if (Atom(event.xclient.data.l[0]) == closeAtom) return false;
            break;
        }
    }
    return !Errors.windowGone;
}

// Draws a tick whenever one is due and otherwise waits for the X server, a
// signal or the next deadline. Ends on a stop signal or when the window
// goes; the result is the exit status.
int RunPicture(Display* display, Picture* picture, const PictureOptions& options, Atom closeAtom,
               const sigset_t& waitMask) {
    TickClock clock = StartTickClock(options.delayMicros * 1000, MonotonicNow());
    for (;;) {
        if (!HandleEvents(display, picture, closeAtom) || StopSignal != 0) return kExitOk;
        if (Errors.otherCode != 0) {
            std::fprintf(stderr, "quorl: X error: %s\n", Errors.text);
            return kExitFailed;
        }
        const bool ticking = picture->started && (options.ticks < 0 || picture->drawn < options.ticks);
        int64_t due = ticking ? TakeTicks(&clock, MonotonicNow()) : 0;
        if (options.ticks >= 0) due = std::min(due, options.ticks - picture->drawn);
        for (int64_t i = 0; i < due; ++i) StepPattern(picture->pattern, picture->dc);
        const bool drawn = due > 0;
        if (drawn) {
            FlushX11Drawing();
            picture->drawn += due;
        }
        // Events may wait in Xlib's queue, where the wait below would not see
        // them: take them in first. XFlush has just read the socket into the
        // queue (and ended the hack if the connection was lost); otherwise
        // read it here (one read that finds nothing, as a rule).
        if (XEventsQueued(display, drawn ? QueuedAlready : QueuedAfterReading) > 0) continue;
        const int64_t wait = TimeToTick(clock, MonotonicNow());
        const timespec timeout = {time_t(wait / 1000000000), long(wait % 1000000000)};
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        ppoll(&connection, 1, ticking ? &timeout : nullptr, &waitMask);
    }
}

// Finds the picture's window, binds the engine to it and runs it.
int RunHack(Display* display, const PictureOptions& options, const sigset_t& waitMask) {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnConnectionLost);
    const Atom closeAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);

    Picture picture = {};
    picture.pattern = &ProcessPattern;
    picture.settings = options.settings;
    switch (options.target) {
    case HackTarget::kOwnWindow: picture.window = MakeOwnWindow(display, closeAtom); break;
    case HackTarget::kRoot: picture.window = DefaultRootWindow(display); break;
    case HackTarget::kWindowId: picture.window = options.windowId; break;
    }
    // Events first, then the attributes: a resize in between is not lost.
    XSelectInput(display, picture.window, StructureNotifyMask | ExposureMask);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, picture.window, &attributes) == 0 || Errors.windowGone) {
        std::fprintf(stderr, "quorl: no window 0x%lx\n", picture.window);
        return kExitFailed;
    }
    if (attributes.c_class == InputOnly) {
        std::fprintf(stderr, "quorl: window 0x%lx cannot be drawn in (InputOnly)\n", picture.window);
        return kExitFailed;
    }
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.dc = BindX11Drawable(display, picture.window, attributes.visual, attributes.colormap,
                                 attributes.depth);
    if (options.target == HackTarget::kOwnWindow) {
        XMapWindow(display, picture.window);  // the pattern starts on MapNotify
        XFlush(display);
    } else {
        StartPicture(&picture);
    }
    return RunPicture(display, &picture, options, closeAtom, waitMask);
}

}  // namespace

int main(int argc, char** argv) {
    PictureOptions options;
    char message[256];
    if (ParseHackOptions(argc, argv, std::getenv("XSCREENSAVER_WINDOW"), &options, message, sizeof message) !=
        kOptionsOk) {
        std::fprintf(stderr, "%s\n", message);
        return kOptionsBad;
    }
    if (options.help) {
        std::fputs(kHackUsage, stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("quorl %s\n", QUORL_VERSION);
        return kExitOk;
    }
    const sigset_t waitMask = CatchStopSignals();

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "quorl: cannot open display '%s'\n", XDisplayName(nullptr));
        return kExitFailed;
    }
    const int status = RunHack(display, options, waitMask);
    ReleaseX11Binding();
    XCloseDisplay(display);
    if (StopSignal != 0) EndBySignal(StopSignal);
    return status;
}
