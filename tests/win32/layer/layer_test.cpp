// The screen saver layer driven through its own WinMain, with callbacks of
// this suite instead of the program's: the callbacks note what reached them
// into `observed` and end each run themselves, so each case runs WinMain
// against the real USER of Wine and then looks at what was noted.
#include <gtest/gtest.h>
#include <windows.h>
#include <windowsx.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windows/saverlib/screensaver.h"
#include "tests/win32/layer/layer_test_ids.h"

namespace {

constexpr UINT_PTR kSaverTimer = 7;
constexpr UINT_PTR kDialogTimer = 8;
constexpr UINT kTickMs = 10;
// A run whose window outlives this many watchdog ticks is stuck: the
// watchdog ends it so that the other tests still run, and the run fails.
constexpr int kStuckTicks = 1500;
// Ticks the watchdog gives the message loop to end after the window is gone.
constexpr int kLoopEndTicks = 200;
// Ticks a saver without input must survive.
constexpr int kQuietTicks = 300;
// Where the cursor stands when a saver starts: room in every direction.
constexpr POINT kStart = {400, 300};

// What a run is to do, set by a test before it calls WinMain.
struct Script {
    BOOL registerResult = TRUE;
    // Saver mode: WM_CREATE returns -1, so that CreateWindowEx fails.
    bool refuseCreate = false;
    // Saver mode: given the window on its first tick.
    std::function<void(HWND)> act;
    // The message that shows the input given by `act` has reached the
    // window; the first tick after it decides whether the saver survived.
    UINT awaitMessage = 0;
    // For WM_MOUSEMOVE: a position to wait for; without one, any position
    // but the start counts (Wine's own move at the start does not).
    bool awaitPosition = false;
    POINT position = {};
    // With no message to wait for: end the saver after this many ticks.
    int quietTicks = 0;
    // Given the window on the tick that finds it alive after the input.
    std::function<void(HWND)> atDecision;
    // Configuration mode: give the F1 key with this control focused
    // (0: the dialog's choice).
    bool pressF1 = false;
    int focusId = 0;
};

// What reached the callbacks.
struct Observed {
    Script script;
    int sequence = 0;
    int registerDialogClassesAt = 0;
    HINSTANCE registerInstance = nullptr;
    std::wstring appNameAtCallback;
    HINSTANCE instanceAtCallback = nullptr;

    // Saver mode.
    int createAt = 0;
    int refusedCreates = 0;
    HWND saver = nullptr;
    int saverTicks = 0;
    bool inputArrived = false;
    bool survivedInput = false;
    bool aliveAfterQuiet = false;
    int closeCount = 0;
    int destroyCount = 0;
    int setCursorCount = 0;
    std::vector<POINT> moves;  // every WM_MOUSEMOVE position, for failure messages
    // Seen on the tick that decided, in tests that look at the cursor.
    int setCursorBeforeInput = 0;
    HCURSOR cursorBeforeInput = nullptr;
    HCURSOR cursorAfterInput = nullptr;
    CURSORINFO cursorInfoAfterInput = {};
    // The window as it stood on its first tick.
    char className[64] = {};
    bool visible = false;
    LONG style = 0;
    LONG exStyle = 0;
    RECT windowRect = {};
    ULONG_PTR background = 0;
    ULONG_PTR icon = 0;
    LONG_PTR windowProc = 0;
    HWND foreground = nullptr;
    HWND focus = nullptr;

    // Configuration mode.
    int initDialogAt = 0;
    HWND dialog = nullptr;
    HWND owner = nullptr;
    bool fromTemplate = false;
    HWND focusControl = nullptr;
    bool dialogVisible = false;
    int dialogTicks = 0;
    HWND dialogForeground = nullptr;
    HWND focusBeforeF1 = nullptr;
    int f1DownsRetrieved = 0;
    HWND f1Target = nullptr;
    bool sentinelSeen = false;
    // What the thread took off its queue from F1 to the sentinel, for
    // failure messages: message numbers and the windows they were for.
    std::vector<std::pair<UINT, std::string>> queuedAfterF1;
    int helpMessages = 0;
    int nullsForDialog = 0;  // WM_NULL taken off the queue for the dialog
    WPARAM helpWParam = 1;
    LPARAM helpLParam = 1;
    bool helpWasSent = false;
    int wmHelps = 0;

    // The watchdog.
    int watchTicks = 0;
    int ticksSinceGone = 0;
    bool watchdogEnded = false;
    bool loopOutlivedWindow = false;
};

Observed observed;

UINT ExpectedHelpMessage() { return RegisterWindowMessageW(L"ScreenSaver.Vantorelle"); }

// A thread timer, so it fires in whichever loop runs: the layer's, the
// dialog's, or none once WinMain has returned.
void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD) {
    ++observed.watchTicks;
    HWND const live = observed.saver ? observed.saver : observed.dialog;
    if (live && IsWindow(live)) {
        if (observed.watchTicks > kStuckTicks && !observed.watchdogEnded) {
            observed.watchdogEnded = true;
            if (live == observed.dialog) {
                EndDialog(live, 0);
            } else {
                DestroyWindow(live);
            }
        }
    } else if ((observed.saver || observed.dialog) && ++observed.ticksSinceGone > kLoopEndTicks &&
               !observed.loopOutlivedWindow) {
        observed.loopOutlivedWindow = true;
        PostQuitMessage(0);
    } else if (!observed.saver && !observed.dialog && observed.watchTicks > kStuckTicks &&
               !observed.watchdogEnded) {
        observed.watchdogEnded = true;  // nothing was ever created: a hang elsewhere
        PostQuitMessage(0);
    }
}

// Sees every message the thread takes from its queue, whatever loop takes it.
LRESULT CALLBACK QueueWatch(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        if (message->message == WM_KEYDOWN && message->wParam == VK_F1) {
            ++observed.f1DownsRetrieved;
            observed.f1Target = message->hwnd;
        }
        if (observed.f1DownsRetrieved != 0 && !observed.sentinelSeen) {
            char name[32] = "";
            GetClassNameA(message->hwnd, name, sizeof name);
            observed.queuedAfterF1.emplace_back(message->message, name);
        }
        if (message->message == WM_NULL && message->hwnd != nullptr &&
            message->hwnd == observed.dialog) {
            ++observed.nullsForDialog;
        }
        if (message->message == WM_KEYUP && message->wParam == VK_F2) observed.sentinelSeen = true;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Pumps messages until `done` holds or about `limitMs` have passed.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 5000) {
    const DWORD begin = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (done()) return true;
        if (GetTickCount() - begin > limitMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Drops what earlier runs left in the queue (a key up after its window was
// gone, say), so that it cannot reach the next run's windows.
void DrainQueue() {
    PumpUntil([] { return true; }, 0);
}

// Early in a process Wine may put the cursor back where X has it, so the
// position is set again until it holds.
bool PlaceCursor(POINT where) {
    return PumpUntil([&] {
        POINT now;
        GetCursorPos(&now);
        if (now.x == where.x && now.y == where.y) return true;
        SetCursorPos(where.x, where.y);
        return false;
    });
}

// One WinMain call with the script, guarded by the watchdog; `module` holds
// the resources the layer looks up.
int RunWinMain(const char* commandLine, Script script = {},
               HINSTANCE module = GetModuleHandleA(nullptr)) {
    DrainQueue();
    observed = Observed{};
    observed.script = std::move(script);
    const HHOOK watch = SetWindowsHookExA(WH_GETMESSAGE, QueueWatch, nullptr, GetCurrentThreadId());
    const UINT_PTR watchdog = SetTimer(nullptr, 0, kTickMs, Watchdog);
    const int result = WinMain(module, nullptr, const_cast<LPSTR>(commandLine), SW_SHOWNORMAL);
    KillTimer(nullptr, watchdog);
    UnhookWindowsHookEx(watch);
    return result;
}

void SendKey(WORD key) {
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

void SendMouse(DWORD flags, DWORD data = 0, LONG dx = 0, LONG dy = 0) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    input.mi.dx = dx;
    input.mi.dy = dy;
    SendInput(1, &input, sizeof(INPUT));
}

void NoteWindow(HWND window) {
    GetClassNameA(window, observed.className, sizeof observed.className);
    observed.visible = IsWindowVisible(window);
    observed.style = GetWindowLongA(window, GWL_STYLE);
    observed.exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    GetWindowRect(window, &observed.windowRect);
    observed.background = GetClassLongPtrA(window, GCLP_HBRBACKGROUND);
    observed.icon = GetClassLongPtrA(window, GCLP_HICON);
    observed.windowProc = GetWindowLongPtrA(window, GWLP_WNDPROC);
    observed.foreground = GetForegroundWindow();
    observed.focus = GetFocus();
}

bool IsAwaitedInput(UINT message, LPARAM lParam) {
    const Script& script = observed.script;
    if (script.awaitMessage == 0 || message != script.awaitMessage || observed.inputArrived)
        return false;
    if (message != WM_MOUSEMOVE) return true;
    const POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (script.awaitPosition) return at.x == script.position.x && at.y == script.position.y;
    return at.x != kStart.x || at.y != kStart.y;
}

void OnSaverTick(HWND window) {
    ++observed.saverTicks;
    if (observed.saverTicks == 1) {
        NoteWindow(window);
        if (observed.script.act) {
            observed.script.act(window);
        } else if (observed.script.quietTicks == 0 && observed.script.awaitMessage == 0) {
            DestroyWindow(window);  // a run that only looks at the window
        }
        return;
    }
    if (observed.inputArrived) {
        // Timers come last off the queue: a WM_CLOSE the input caused would
        // have been taken before this tick.
        observed.survivedInput = true;
        if (observed.script.atDecision) observed.script.atDecision(window);
        DestroyWindow(window);
    } else if (observed.script.quietTicks != 0 &&
               observed.saverTicks >= observed.script.quietTicks) {
        observed.aliveAfterQuiet = true;
        DestroyWindow(window);
    }
}

void OnDialogTick(HWND dialog) {
    ++observed.dialogTicks;
    if (observed.dialogTicks == 1) {
        observed.dialogVisible = IsWindowVisible(dialog);
        observed.dialogForeground = GetForegroundWindow();
        if (!observed.script.pressF1) {
            EndDialog(dialog, 7);
            return;
        }
        observed.focusBeforeF1 = GetFocus();
        // F2 after F1: once its key up is taken off the queue, everything F1
        // caused has been taken too.
        SendKey(VK_F1);
        SendKey(VK_F2);
        return;
    }
    if (observed.sentinelSeen) EndDialog(dialog, 7);
}

}  // namespace

LRESULT CALLBACK ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        if (observed.script.refuseCreate) {
            ++observed.refusedCreates;
            return -1;
        }
        observed.createAt = ++observed.sequence;
        observed.saver = window;
        observed.appNameAtCallback = SaverAppName;
        observed.instanceAtCallback = SaverInstance;
        SetTimer(window, kSaverTimer, kTickMs, nullptr);
        break;
    case WM_TIMER:
        if (wParam == kSaverTimer) OnSaverTick(window);
        if (!IsWindow(window)) return 0;
        break;
    case WM_CLOSE:
        ++observed.closeCount;
        break;
    case WM_DESTROY:
        ++observed.destroyCount;
        KillTimer(window, kSaverTimer);
        break;
    case WM_SETCURSOR:
        ++observed.setCursorCount;
        break;
    case WM_MOUSEMOVE:
        observed.moves.push_back({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        break;
    }
    if (IsAwaitedInput(message, lParam)) observed.inputArrived = true;
    return DefScreenSaverProc(window, message, wParam, lParam);
}

BOOL CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ExpectedHelpMessage()) {
        ++observed.helpMessages;
        observed.helpWParam = wParam;
        observed.helpLParam = lParam;
        observed.helpWasSent = InSendMessage();
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        observed.initDialogAt = ++observed.sequence;
        observed.dialog = dialog;
        observed.owner = GetWindow(dialog, GW_OWNER);
        observed.fromTemplate = GetDlgItem(dialog, IDC_TEST_EDIT) != nullptr;
        SetTimer(dialog, kDialogTimer, kTickMs, nullptr);
        if (observed.script.focusId != 0) {
            observed.focusControl = GetDlgItem(dialog, observed.script.focusId);
            SetFocus(observed.focusControl);
            return FALSE;
        }
        return TRUE;
    case WM_TIMER:
        if (wParam == kDialogTimer) OnDialogTick(dialog);
        return TRUE;
    case WM_HELP:
        ++observed.wmHelps;
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 1);
        return TRUE;
    case WM_DESTROY:
        KillTimer(dialog, kDialogTimer);
        return FALSE;
    }
    return FALSE;
}

BOOL WINAPI RegisterDialogClasses(HINSTANCE instance) {
    observed.registerDialogClassesAt = ++observed.sequence;
    observed.registerInstance = instance;
    observed.appNameAtCallback = SaverAppName;
    observed.instanceAtCallback = SaverInstance;
    return observed.script.registerResult;
}

namespace {

// A visible window of the suite's own, made the foreground window, to stand
// for the display settings that start the configuration.
class ForegroundWindow {
public:
    ForegroundWindow() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "LayerTestForeground";
        RegisterClassA(&windowClass);  // fails harmlessly from the second time on
        window_ = CreateWindowExA(0, "LayerTestForeground", "Display settings",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
        SetForegroundWindow(window_);
        PumpUntil([&] { return GetForegroundWindow() == window_; });
    }
    ~ForegroundWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_;
};

// ---------------------------------------------------------------------------
// The choice of mode.

enum class Mode { Saver, Dialog, OwnedDialog };

struct ModeCase {
    const char* name;
    const char* commandLine;
    Mode mode;
    friend std::ostream& operator<<(std::ostream& out, const ModeCase& c) {
        return out << '"' << c.commandLine << '"';
    }
};

const ModeCase kModeCases[] = {
    {"SlashS", "/s", Mode::Saver},
    {"SlashUpperS", "/S", Mode::Saver},
    {"DashS", "-s", Mode::Saver},
    {"DashUpperS", "-S", Mode::Saver},
    {"BareS", "s", Mode::Saver},
    {"BareUpperS", "S", Mode::Saver},
    {"SlashSWithText", "/sabc", Mode::Saver},
    {"SlashSWithWindow", "/s 1234", Mode::Saver},
    {"LeadingSpacesSlashS", "   /s", Mode::Saver},
    {"LeadingSpacesBareS", "  s", Mode::Saver},
    {"DashSWithArgument", "-s 1234", Mode::Saver},
    {"SlashC", "/c", Mode::OwnedDialog},
    {"SlashUpperC", "/C", Mode::OwnedDialog},
    {"DashC", "-c", Mode::OwnedDialog},
    {"BareC", "c", Mode::OwnedDialog},
    {"BareUpperC", "C", Mode::OwnedDialog},
    {"LeadingSpacesSlashC", "  /c", Mode::OwnedDialog},
    {"SlashCWithArgument", "/c 1234", Mode::OwnedDialog},
    {"Empty", "", Mode::Dialog},
    {"OnlySpaces", "   ", Mode::Dialog},
    {"Preview", "/p 1234", Mode::Dialog},
    {"OtherLetter", "x", Mode::Dialog},
    {"DashSFollowedByLetter", "-sx", Mode::Dialog},
    {"DoubleS", "ss", Mode::Dialog},
    {"SlashCWithColon", "/c:123", Mode::Dialog},
    {"SlashP", "/p", Mode::Dialog},
};

class ModeChoice : public testing::TestWithParam<ModeCase> {};

TEST_P(ModeChoice, FromCommandLine) {
    const ModeCase& c = GetParam();
    // A foreground window stands by in every dialog case, so that "no owner"
    // means the layer did not take it, not that there was none to take.
    std::unique_ptr<ForegroundWindow> foreground;
    if (c.mode != Mode::Saver) {
        foreground = std::make_unique<ForegroundWindow>();
        ASSERT_EQ(GetForegroundWindow(), foreground->get()) << "the suite's window is not in front";
    }
    RunWinMain(c.commandLine);
    EXPECT_FALSE(observed.watchdogEnded) << "the run had to be ended by the watchdog";
    EXPECT_FALSE(observed.loopOutlivedWindow) << "WinMain went on after its window was gone";

    if (c.mode == Mode::Saver) {
        EXPECT_NE(observed.createAt, 0) << "no saver window";
        EXPECT_STREQ(observed.className, "WindowsScreenSaverClass");
        EXPECT_EQ(observed.registerDialogClassesAt, 0)
            << "RegisterDialogClasses called in saver mode";
        EXPECT_EQ(observed.initDialogAt, 0) << "a dialog opened in saver mode";
        return;
    }
    EXPECT_EQ(observed.createAt, 0) << "a saver window in configuration mode";
    ASSERT_NE(observed.registerDialogClassesAt, 0) << "RegisterDialogClasses not called";
    EXPECT_EQ(observed.registerInstance, GetModuleHandleA(nullptr));
    ASSERT_NE(observed.initDialogAt, 0) << "no dialog";
    EXPECT_LT(observed.registerDialogClassesAt, observed.initDialogAt)
        << "dialog before RegisterDialogClasses";
    EXPECT_TRUE(observed.fromTemplate) << "not dialog template 2003";
    EXPECT_TRUE(observed.dialogVisible);
    EXPECT_EQ(observed.owner, c.mode == Mode::OwnedDialog ? foreground->get() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Layer, ModeChoice, testing::ValuesIn(kModeCases),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             return std::string(info.param.name);
                         });

// No dialog could run: the exit code must not say that all went well.
TEST(ModeChoiceRefused, RegisterDialogClassesFalseOpensNoDialogAndFails) {
    for (const char* commandLine : {"/c", ""}) {
        SCOPED_TRACE(commandLine);
        Script script;
        script.registerResult = FALSE;
        EXPECT_NE(RunWinMain(commandLine, script), 0);
        EXPECT_NE(observed.registerDialogClassesAt, 0);
        EXPECT_EQ(observed.initDialogAt, 0)
            << "a dialog opened though RegisterDialogClasses refused";
        EXPECT_EQ(observed.createAt, 0);
        EXPECT_FALSE(observed.watchdogEnded) << "WinMain did not return by itself";
    }
}

// ---------------------------------------------------------------------------
// The saver window.

TEST(SaverWindow, AsCreated) {
    ASSERT_TRUE(PlaceCursor(kStart));
    RunWinMain("/s");
    ASSERT_NE(observed.createAt, 0);
    EXPECT_STREQ(observed.className, "WindowsScreenSaverClass");
    EXPECT_TRUE(observed.visible);
    EXPECT_TRUE(observed.style & WS_POPUP) << std::hex << observed.style;
    EXPECT_FALSE(observed.style & WS_CHILD) << std::hex << observed.style;
    EXPECT_TRUE(observed.exStyle & WS_EX_TOPMOST) << std::hex << observed.exStyle;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_LE(observed.windowRect.left, 0);
    EXPECT_LE(observed.windowRect.top, 0);
    EXPECT_GE(observed.windowRect.right, width);
    EXPECT_GE(observed.windowRect.bottom, height);
    EXPECT_EQ(observed.background, reinterpret_cast<ULONG_PTR>(GetStockObject(BLACK_BRUSH)));
    // LoadIcon shares one handle per module and resource.
    const HICON icon100 = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100));
    ASSERT_NE(icon100, nullptr);
    EXPECT_EQ(observed.icon, reinterpret_cast<ULONG_PTR>(icon100));
    EXPECT_EQ(observed.windowProc, reinterpret_cast<LONG_PTR>(&ScreenSaverProc));
    // Keys reach the window that has the focus: the saver must have it.
    EXPECT_EQ(observed.foreground, observed.saver);
    EXPECT_EQ(observed.focus, observed.saver);
    EXPECT_EQ(observed.destroyCount, 1);
    EXPECT_FALSE(observed.watchdogEnded);
    EXPECT_FALSE(observed.loopOutlivedWindow);
}

// With no window nothing would ever end the message loop: the saver must
// end at once, and say by its exit code that it failed.
TEST(SaverWindow, EndsWithAnErrorWhenTheClassCannotBeRegistered) {
    // The layer's class taken already, by this module: its registration fails.
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    taken.hInstance = GetModuleHandleA(nullptr);
    taken.lpszClassName = "WindowsScreenSaverClass";
    ASSERT_NE(RegisterClassA(&taken), 0) << "the layer left its class registered";
    const int result = RunWinMain("/s");
    const HWND left = FindWindowA("WindowsScreenSaverClass", nullptr);
    if (left != nullptr) DestroyWindow(left);
    UnregisterClassA("WindowsScreenSaverClass", GetModuleHandleA(nullptr));
    EXPECT_NE(result, 0);
    EXPECT_EQ(left, nullptr) << "a window of the class the layer did not register";
    EXPECT_EQ(observed.createAt, 0);
    EXPECT_FALSE(observed.watchdogEnded) << "WinMain waited with no window";
}

TEST(SaverWindow, EndsWithAnErrorWhenTheWindowCannotBeMade) {
    Script script;
    script.refuseCreate = true;
    const int result = RunWinMain("/s", script);
    EXPECT_EQ(observed.refusedCreates, 1);
    EXPECT_NE(result, 0);
    EXPECT_FALSE(observed.watchdogEnded) << "WinMain waited with no window";
    // The next saver starts as usual: the layer gave its class back.
    RunWinMain("/s");
    EXPECT_NE(observed.createAt, 0) << "no saver window after a failed one";
    EXPECT_FALSE(observed.watchdogEnded);
}

// GetMessage fails (-1) only for a fault of the program or the system; no
// input can reach the window after it, so the saver ends, with an error.
// Made to fail here through this module's import of it, which the layer's
// code calls through too.
extern "C" decltype(&GetMessageA) ImportedGetMessage asm("__imp__GetMessageA@16");

BOOL WINAPI FailingGetMessage(LPMSG, HWND, UINT, UINT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
}

void ImportGetMessage(decltype(&GetMessageA) function) {
    DWORD access;
    VirtualProtect(&ImportedGetMessage, sizeof ImportedGetMessage, PAGE_READWRITE, &access);
    ImportedGetMessage = function;
    VirtualProtect(&ImportedGetMessage, sizeof ImportedGetMessage, access, &access);
}

TEST(SaverWindow, EndsWithAnErrorWhenGetMessageFails) {
    const decltype(&GetMessageA) real = ImportedGetMessage;
    ASSERT_EQ(real, &GetMessageA);
    Script script;
    script.act = [](HWND) { ImportGetMessage(FailingGetMessage); };
    const int result = RunWinMain("/s", script);
    ImportGetMessage(real);
    const HWND left = FindWindowA("WindowsScreenSaverClass", nullptr);
    if (left != nullptr) {  // so that the cases after this one still run
        DestroyWindow(left);
        UnregisterClassA("WindowsScreenSaverClass", GetModuleHandleA(nullptr));
    }
    EXPECT_NE(result, 0);
    EXPECT_EQ(left, nullptr) << "the saver window is left";
    EXPECT_EQ(observed.destroyCount, 1);
    EXPECT_FALSE(observed.watchdogEnded) << "WinMain did not return by itself";
    // The next saver starts as usual: the layer gave its class back.
    RunWinMain("/s");
    EXPECT_NE(observed.createAt, 0) << "no saver window after a failed one";
    EXPECT_FALSE(observed.watchdogEnded);
}

TEST(SaverWindow, HidesCursorOverIt) {
    ASSERT_TRUE(PlaceCursor(kStart));
    Script script;
    script.act = [](HWND) {
        // A cursor that shows, so that its going is seen.
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        observed.cursorBeforeInput = GetCursor();
        observed.setCursorBeforeInput = observed.setCursorCount;
        SendMouse(MOUSEEVENTF_MOVE, 0, 1, 0);  // within the tolerance: the saver stays
    };
    script.awaitMessage = WM_MOUSEMOVE;
    script.awaitPosition = true;
    script.position = {kStart.x + 1, kStart.y};
    script.atDecision = [](HWND) {
        observed.cursorAfterInput = GetCursor();
        observed.cursorInfoAfterInput.cbSize = sizeof(CURSORINFO);
        GetCursorInfo(&observed.cursorInfoAfterInput);
    };
    RunWinMain("/s", script);
    ASSERT_TRUE(observed.inputArrived) << "the mouse move never reached the window";
    ASSERT_NE(observed.cursorBeforeInput, nullptr);
    EXPECT_GT(observed.setCursorCount, observed.setCursorBeforeInput)
        << "no WM_SETCURSOR for the move";
    EXPECT_EQ(observed.cursorAfterInput, nullptr)
        << "GetCursor() after WM_SETCURSOR over the saver";
    EXPECT_EQ(observed.cursorInfoAfterInput.hCursor, nullptr) << "GetCursorInfo's cursor";
    EXPECT_TRUE(observed.survivedInput);
    EXPECT_FALSE(observed.watchdogEnded);
}

// ---------------------------------------------------------------------------
// What ends the saver.

enum class Given { RealKey, RealMouse, RealMove, Posted };

struct InputCase {
    const char* name;
    Given given;
    UINT message;  // the message that must reach the window; Posted: the one posted
    bool ends;
    WORD key;          // RealKey
    DWORD mouseFlags;  // RealMouse: the ..DOWN flag, or a wheel's
    DWORD mouseData;   // RealMouse
    WPARAM wParam;     // Posted
    POINT offset;      // RealMove, and Posted mouse messages: from the start
    friend std::ostream& operator<<(std::ostream& out, const InputCase& c) { return out << c.name; }
};

constexpr InputCase Key(const char* name, WORD key, UINT message) {
    return {name, Given::RealKey, message, true, key, 0, 0, 0, {}};
}
constexpr InputCase Mouse(const char* name, DWORD flags, DWORD data, UINT message) {
    return {name, Given::RealMouse, message, true, 0, flags, data, 0, {}};
}
constexpr InputCase Move(const char* name, LONG dx, LONG dy, bool ends) {
    return {name, Given::RealMove, WM_MOUSEMOVE, ends, 0, 0, 0, 0, {dx, dy}};
}
constexpr InputCase Post(const char* name, UINT message, WPARAM wParam, POINT offset, bool ends) {
    return {name, Given::Posted, message, ends, 0, 0, 0, wParam, offset};
}

const InputCase kInputCases[] = {
    // Real input, through SendInput.
    Key("RealSpace", VK_SPACE, WM_KEYDOWN),
    Key("RealEscape", VK_ESCAPE, WM_KEYDOWN),
    Key("RealShift", VK_SHIFT, WM_KEYDOWN),
    Key("RealAlt", VK_MENU, WM_SYSKEYDOWN),
    Key("RealF10", VK_F10, WM_SYSKEYDOWN),
    Mouse("RealLeftButton", MOUSEEVENTF_LEFTDOWN, 0, WM_LBUTTONDOWN),
    Mouse("RealRightButton", MOUSEEVENTF_RIGHTDOWN, 0, WM_RBUTTONDOWN),
    Mouse("RealMiddleButton", MOUSEEVENTF_MIDDLEDOWN, 0, WM_MBUTTONDOWN),
    Mouse("RealXButton1", MOUSEEVENTF_XDOWN, XBUTTON1, WM_XBUTTONDOWN),
    Mouse("RealXButton2", MOUSEEVENTF_XDOWN, XBUTTON2, WM_XBUTTONDOWN),
    Mouse("RealWheel", MOUSEEVENTF_WHEEL, WHEEL_DELTA, WM_MOUSEWHEEL),
    Mouse("RealWheelBack", MOUSEEVENTF_WHEEL, DWORD(-WHEEL_DELTA), WM_MOUSEWHEEL),
    Mouse("RealHorizontalWheel", MOUSEEVENTF_HWHEEL, WHEEL_DELTA, WM_MOUSEHWHEEL),
    Move("RealMoveOne", 1, 0, false),
    Move("RealMoveTwoTwo", 2, 2, false),
    Move("RealMoveBackTwo", -2, -2, false),
    Move("RealMoveThreeRight", 3, 0, true),
    Move("RealMoveThreeUp", 0, -3, true),
    Move("RealMoveFar", -40, 25, true),
    // Posted messages: each one the layer must answer, exactly as given.
    Post("PostedKeyDown", WM_KEYDOWN, 'A', {}, true),
    Post("PostedSysKeyDown", WM_SYSKEYDOWN, VK_MENU, {}, true),
    Post("PostedLeftButton", WM_LBUTTONDOWN, MK_LBUTTON, {}, true),
    Post("PostedRightButton", WM_RBUTTONDOWN, MK_RBUTTON, {}, true),
    Post("PostedMiddleButton", WM_MBUTTONDOWN, MK_MBUTTON, {}, true),
    Post("PostedXButton", WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), {}, true),
    Post("PostedWheel", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), {}, true),
    Post("PostedHorizontalWheel", WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), {}, true),
    Post("PostedMoveAtStart", WM_MOUSEMOVE, 0, {0, 0}, false),
    Post("PostedMoveTwoRightTwoUp", WM_MOUSEMOVE, 0, {2, -2}, false),
    Post("PostedMoveTwoLeftTwoDown", WM_MOUSEMOVE, 0, {-2, 2}, false),
    Post("PostedMoveThreeRight", WM_MOUSEMOVE, 0, {3, 0}, true),
    Post("PostedMoveThreeLeft", WM_MOUSEMOVE, 0, {-3, 0}, true),
    Post("PostedMoveThreeDown", WM_MOUSEMOVE, 0, {0, 3}, true),
    Post("PostedMoveThreeUp", WM_MOUSEMOVE, 0, {0, -3}, true),
    Post("PostedMoveTwoRightThreeDown", WM_MOUSEMOVE, 0, {2, 3}, true),
};

void GiveInput(const InputCase& c, HWND window, POINT target) {
    switch (c.given) {
    case Given::RealKey:
        SendKey(c.key);
        break;
    case Given::RealMouse:
        SendMouse(c.mouseFlags, c.mouseData);
        // The button's release too, so that none stays down for the cases
        // that follow; each ..UP flag is the bit above its ..DOWN flag.
        if (c.mouseFlags != MOUSEEVENTF_WHEEL && c.mouseFlags != MOUSEEVENTF_HWHEEL)
            SendMouse(c.mouseFlags << 1, c.mouseData);
        break;
    case Given::RealMove:
        SendMouse(MOUSEEVENTF_MOVE, 0, c.offset.x, c.offset.y);
        break;
    case Given::Posted: {
        const bool isKey = c.message == WM_KEYDOWN || c.message == WM_SYSKEYDOWN;
        PostMessageA(window, c.message, c.wParam, isKey ? 1 : MAKELPARAM(target.x, target.y));
        break;
    }
    }
}

std::string Moves() {
    std::string text;
    for (const POINT& p : observed.moves)
        text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") ";
    return text;
}

class EndsOnInput : public testing::TestWithParam<InputCase> {};

TEST_P(EndsOnInput, Saver) {
    const InputCase c = GetParam();
    ASSERT_TRUE(PlaceCursor(kStart));
    const POINT target = {kStart.x + c.offset.x, kStart.y + c.offset.y};
    Script script;
    script.act = [c, target](HWND window) { GiveInput(c, window, target); };
    script.awaitMessage = c.message;
    // Wine doubles a relative move of more than 6 pixels, as Windows does at
    // its default mouse speed; such a move is only asked to land elsewhere.
    const bool accelerated =
        c.given == Given::RealMove && (abs(c.offset.x) > 6 || abs(c.offset.y) > 6);
    if (c.message == WM_MOUSEMOVE && !accelerated) {
        script.awaitPosition = true;
        script.position = target;
    }
    RunWinMain("/s", script);

    ASSERT_TRUE(observed.inputArrived) << "the input never reached the saver window as message 0x"
                                       << std::hex << c.message << "; moves seen: " << Moves();
    EXPECT_FALSE(observed.watchdogEnded);
    EXPECT_FALSE(observed.loopOutlivedWindow) << "WinMain went on after its window was gone";
    EXPECT_EQ(observed.destroyCount, 1);
    if (c.ends) {
        EXPECT_FALSE(observed.survivedInput) << "the saver outlived the input";
        EXPECT_EQ(observed.closeCount, 1) << "the saver did not end by WM_CLOSE";
    } else {
        EXPECT_TRUE(observed.survivedInput) << "the input ended the saver";
        EXPECT_EQ(observed.closeCount, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layer, EndsOnInput, testing::ValuesIn(kInputCases),
                         [](const testing::TestParamInfo<InputCase>& info) {
                             return std::string(info.param.name);
                         });

// With LockOnUserInput set the user's input asks the system for a lock
// first; Wine's LockWorkStation fails, and the saver ends all the same.
TEST(EndsOnInputWithLock, WhenTheLockFails) {
    for (const InputCase& c : {Key("RealSpace", VK_SPACE, WM_KEYDOWN),
                               Mouse("RealLeftButton", MOUSEEVENTF_LEFTDOWN, 0, WM_LBUTTONDOWN),
                               Move("RealMoveFar", -40, 25, true)}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlaceCursor(kStart));
        Script script;
        script.act = [c](HWND window) { GiveInput(c, window, {}); };
        script.awaitMessage = c.message;
        LockOnUserInput = TRUE;
        const int result = RunWinMain("/s", script);
        LockOnUserInput = FALSE;
        ASSERT_TRUE(observed.inputArrived) << "the input never reached the saver window";
        EXPECT_FALSE(observed.survivedInput) << "the saver outlived the input";
        EXPECT_EQ(observed.closeCount, 1);
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(observed.watchdogEnded);
    }
}

TEST(KeepsRunning, WithoutInput) {
    ASSERT_TRUE(PlaceCursor(kStart));
    Script script;
    script.quietTicks = kQuietTicks;
    RunWinMain("/s", script);
    EXPECT_TRUE(observed.aliveAfterQuiet)
        << "the saver ended after " << observed.saverTicks << " ticks";
    EXPECT_EQ(observed.closeCount, 0);
    EXPECT_FALSE(observed.watchdogEnded);
    EXPECT_FALSE(observed.loopOutlivedWindow);
}

// ---------------------------------------------------------------------------
// What the layer hands the program.

TEST(LayerGlobals, NamesAndInstance) {
    static_assert(sizeof SaverAppName == 40 * sizeof(WCHAR));
    for (const char* commandLine : {"/s", "/c"}) {
        SCOPED_TRACE(commandLine);
        RunWinMain(commandLine);
        // Set before the program's first callback runs.
        EXPECT_EQ(observed.appNameAtCallback, L"ScreenSaver.Vantorelle");
        EXPECT_EQ(observed.instanceAtCallback, GetModuleHandleA(nullptr));
        EXPECT_STREQ(SaverAppName, L"ScreenSaver.Vantorelle");
        EXPECT_EQ(SaverInstance, GetModuleHandleA(nullptr));
        EXPECT_EQ(HelpMessage, ExpectedHelpMessage());
        EXPECT_GE(HelpMessage, 0xC000u) << "not a registered message";
    }
}

// ---------------------------------------------------------------------------
// F1 in the configuration dialog.

struct HelpCase {
    const char* name;
    const char* commandLine;
    bool withForeground;  // for "/c": an owner in front
    int focusId;
    friend std::ostream& operator<<(std::ostream& out, const HelpCase& c) { return out << c.name; }
};

const HelpCase kHelpCases[] = {
    {"FocusOnOk", "", false, IDOK},
    {"FocusOnEdit", "", false, IDC_TEST_EDIT},
    {"OwnedFocusOnOk", "/c", true, IDOK},
    {"OwnedFocusOnEdit", "/c", true, IDC_TEST_EDIT},
};

std::string QueuedAfterF1() {
    std::string text;
    char item[64];
    for (const auto& [message, name] : observed.queuedAfterF1) {
        snprintf(item, sizeof item, "0x%04X:%s ", message, name.c_str());
        text += item;
    }
    return text;
}

// Opens the dialog, by the layer or (viaLayer false) by DialogBoxParam
// alone, presses F1 in it with `focusId` focused, and checks that the key
// went there.
void PressF1InDialog(bool viaLayer, const char* commandLine, int focusId) {
    Script script;
    script.pressF1 = true;
    script.focusId = focusId;
    if (viaLayer) {
        RunWinMain(commandLine, script);
    } else {
        DrainQueue();
        observed = Observed{};
        observed.script = script;
        const HHOOK watch =
            SetWindowsHookExA(WH_GETMESSAGE, QueueWatch, nullptr, GetCurrentThreadId());
        const UINT_PTR watchdog = SetTimer(nullptr, 0, kTickMs, Watchdog);
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(2003), nullptr,
                        ScreenSaverConfigureDialog, 0);
        KillTimer(nullptr, watchdog);
        UnhookWindowsHookEx(watch);
    }
    ASSERT_NE(observed.dialog, nullptr) << "no dialog";
    EXPECT_FALSE(observed.watchdogEnded);
    ASSERT_NE(observed.focusControl, nullptr);
    ASSERT_EQ(observed.dialogForeground, observed.dialog)
        << "the dialog was not in front for the key";
    ASSERT_EQ(observed.focusBeforeF1, observed.focusControl);
    ASSERT_EQ(observed.f1DownsRetrieved, 1) << "F1 did not come through the queue once";
    ASSERT_EQ(observed.f1Target, observed.focusControl);
    ASSERT_TRUE(observed.sentinelSeen);
}

class HelpKey : public testing::TestWithParam<HelpCase> {
protected:
    void PressF1() {
        const HelpCase& c = GetParam();
        std::unique_ptr<ForegroundWindow> foreground;
        if (c.withForeground) foreground = std::make_unique<ForegroundWindow>();
        PressF1InDialog(true, c.commandLine, c.focusId);
    }
};

TEST_P(HelpKey, PostsHelpMessageOnce) {
    PressF1();
    if (HasFatalFailure()) return;
    EXPECT_EQ(observed.helpMessages, 1) << "taken off the queue after F1: " << QueuedAfterF1();
    EXPECT_FALSE(observed.helpWasSent) << "sent, not posted";
    EXPECT_EQ(observed.helpWParam, 0u);
    EXPECT_EQ(observed.helpLParam, 0);
}

// One answer to F1: the dialog manager's WM_HELP must not follow the
// layer's HelpMessage.
TEST_P(HelpKey, DialogGetsNoWmHelp) {
    PressF1();
    if (HasFatalFailure()) return;
    EXPECT_EQ(observed.wmHelps, 0) << "taken off the queue after F1: " << QueuedAfterF1();
}

INSTANTIATE_TEST_SUITE_P(Layer, HelpKey, testing::ValuesIn(kHelpCases),
                         [](const testing::TestParamInfo<HelpCase>& info) {
                             return std::string(info.param.name);
                         });

// A module without the application name, string 1007: HelpMessage is then
// 0, and posting it would send WM_NULL. The layer posts nothing; the system's
// own answer, WM_HELP, is left to come.
TEST(HelpKeyWithoutHelpMessage, PostsNothing) {
    const HMODULE unnamed = LoadLibraryA("layer_test_unnamed.dll");
    ASSERT_NE(unnamed, nullptr) << "error " << GetLastError();
    SaverAppName[0] = L'\0';  // as in a new process: earlier runs filled it
    Script script;
    script.pressF1 = true;
    script.focusId = IDOK;
    RunWinMain("", script, unnamed);
    const UINT helpMessage = HelpMessage;
    FreeLibrary(unnamed);
    EXPECT_EQ(helpMessage, 0u);
    ASSERT_NE(observed.dialog, nullptr) << "no dialog";
    EXPECT_FALSE(observed.watchdogEnded);
    ASSERT_TRUE(observed.sentinelSeen) << "F1 and F2 never came through the queue";
    EXPECT_EQ(observed.nullsForDialog, 0) << "taken off the queue after F1: " << QueuedAfterF1();
    EXPECT_EQ(observed.helpMessages, 0);
    EXPECT_EQ(observed.wmHelps, 1) << "taken off the queue after F1: " << QueuedAfterF1();
}

// The same dialog without the layer: Wine answers F1 with WM_HELP, so the
// check above that none comes can fail. Run after the cases above (in the
// order of definition), it also shows that the layer took its hook away.
class HelpKeyWithoutLayer : public testing::TestWithParam<int> {};

TEST_P(HelpKeyWithoutLayer, DialogGetsWmHelp) {
    PressF1InDialog(false, nullptr, GetParam());
    if (HasFatalFailure()) return;
    EXPECT_EQ(observed.helpMessages, 0);
    EXPECT_EQ(observed.wmHelps, 1) << "taken off the queue after F1: " << QueuedAfterF1();
}

INSTANTIATE_TEST_SUITE_P(Layer, HelpKeyWithoutLayer, testing::Values(IDOK, IDC_TEST_EDIT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == IDOK ? "FocusOnOk" : "FocusOnEdit");
                         });

}  // namespace
