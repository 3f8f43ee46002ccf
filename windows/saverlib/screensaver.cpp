// The screen saver layer: the entry point, the choice of mode, the saver
// window with its message loop, and the configuration dialog's runner.
#include "windows/saverlib/screensaver.h"

#include <windowsx.h>

#include "windows/resources/resource_ids.h"

HINSTANCE SaverInstance;
WCHAR SaverAppName[40];
UINT HelpMessage;
BOOL LockOnUserInput;

namespace {

// A mouse that moves no farther than this from where it stood when the
// saver started is taken for a shaken desk, not a user.
enum : int { kMouseTolerance = 2 };
// The exit code when the saver or the dialog could not run: its window
// could not be made, the dialog's classes could not be registered, or the
// message queue failed.
enum : int { kFailed = 1 };
const char kSaverClass[] = "WindowsScreenSaverClass";

POINT startCursor;
bool ending;  // a WM_CLOSE is on its way: the first reason to end counts

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// True when the first word of the command line is exactly `word`, in
// either letter case.
bool FirstWordIs(const char* line, const char* word) {
    for (; *word != '\0'; ++line, ++word) {
        if (Lower(*line) != *word) return false;
    }
    return *line == '\0' || IsSpace(*line);
}

bool WantsSaver(const char* line) {
    if (line[0] == '/' && Lower(line[1]) == 's') return true;
    return FirstWordIs(line, "-s") || FirstWordIs(line, "s");
}

bool NamesOwner(const char* line) {
    return FirstWordIs(line, "/c") || FirstWordIs(line, "-c") || FirstWordIs(line, "c");
}

// The window covers the screen from (0, 0): its client coordinates are the
// screen's, like those of the cursor's start.
bool MouseHasMoved(LPARAM position) {
    const int dx = GET_X_LPARAM(position) - startCursor.x;
    const int dy = GET_Y_LPARAM(position) - startCursor.y;
    return dx > kMouseTolerance || dx < -kMouseTolerance || dy > kMouseTolerance ||
           dy < -kMouseTolerance;
}

// The system locks the session; the saver neither asks for nor keeps a
// password. Looked up at run time, so the module still loads where USER32
// has no such function; where it is missing or fails, the saver just ends.
void LockWorkstation() {
    using LockFunction = BOOL(WINAPI*)();
    const auto lock = reinterpret_cast<LockFunction>(
        GetProcAddress(GetModuleHandleA("user32.dll"), "LockWorkStation"));
    if (lock != nullptr) lock();
}

// Closes the saver once. With LockOnUserInput set, the user's input locks
// the workstation first, so the desktop it uncovers is never open.
void EndSaver(HWND window, bool byUser) {
    if (ending) return;
    ending = true;
    if (byUser && LockOnUserInput) LockWorkstation();
    PostMessageA(window, WM_CLOSE, 0, 0);
}

// After a change of the screen's size the window covers the new screen,
// from (0, 0), painted black anew: nothing drawn for the old size is left.
void CoverScreen(HWND window) {
    SetWindowPos(window, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, TRUE);
}

int RunSaver() {
    ending = false;
    WNDCLASSA windowClass = {};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = ScreenSaverProc;
    windowClass.hInstance = SaverInstance;
    windowClass.hIcon = LoadIconA(SaverInstance, MAKEINTRESOURCEA(IDI_SAVER));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kSaverClass;
    if (!RegisterClassA(&windowClass)) return kFailed;

    GetCursorPos(&startCursor);
    const HWND window = CreateWindowExW(
        WS_EX_TOPMOST, L"WindowsScreenSaverClass", SaverAppName, WS_POPUP | WS_VISIBLE, 0, 0,
        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
        SaverInstance, nullptr);
    // Without a window no message would ever end the loop below (no display,
    // say); there is nothing to show a message in either.
    int result = kFailed;
    if (window != nullptr) {
        MSG message;
        BOOL got;
        while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // -1: the queue failed, and no input could reach the window any more.
        if (got != 0) DestroyWindow(window);
        result = got == 0 ? 0 : kFailed;
    }
    UnregisterClassA(kSaverClass, SaverInstance);
    return result;
}

// F1 anywhere in the configuration dialog asks it for help through
// HelpMessage. The system also answers F1 on its own: as the key is taken
// from the queue it posts WM_KEYF1 to the focused control, whose default
// handling sends WM_HELP. Both are consumed here, so exactly one answer comes.
// A HelpMessage of 0 (its string or its registration failed) is no message:
// posting it would post WM_NULL, so then the hook leaves F1 to the system.
enum : UINT { kKeyF1Message = 0x004D };  // WM_KEYF1, which the headers do not name

LRESULT CALLBACK HelpKeyHook(int code, WPARAM wParam, LPARAM lParam) {
    MSG* message = reinterpret_cast<MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && HelpMessage != 0) {
        if (message->message == WM_KEYDOWN && message->wParam == VK_F1) {
            PostMessageA(GetAncestor(message->hwnd, GA_ROOT), HelpMessage, 0, 0);
            return TRUE;
        }
        if (message->message == kKeyF1Message) return TRUE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int RunConfiguration(const char* line) {
    if (!RegisterDialogClasses(SaverInstance)) return kFailed;
    const HWND owner = NamesOwner(line) ? GetForegroundWindow() : nullptr;
    const HHOOK hook = SetWindowsHookExA(WH_MSGFILTER, HelpKeyHook, nullptr, GetCurrentThreadId());
    // The dialog's own result means nothing; -1 says it could not be made.
    const INT_PTR result = DialogBoxParamA(SaverInstance, MAKEINTRESOURCEA(IDD_CONFIGURE), owner,
                                           ScreenSaverConfigureDialog, 0);
    UnhookWindowsHookEx(hook);
    return result == -1 ? kFailed : 0;
}

}  // namespace

LRESULT CALLBACK DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETCURSOR:
        SetCursor(nullptr);
        return TRUE;
    case WM_MOUSEMOVE:
        if (MouseHasMoved(lParam)) EndSaver(window, true);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        EndSaver(window, true);
        return 0;
    case WM_ACTIVATEAPP:
        // Another program, or a second saver, has taken the screen.
        if (!wParam) EndSaver(window, false);
        break;
    case WM_DISPLAYCHANGE:  // the screen changed size
        CoverScreen(window);
        break;
    case WM_SYSCOMMAND:
        // The system must not start a second saver over this one.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE) return 0;
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    SaverInstance = instance;
    LoadStringW(instance, IDS_APP_NAME, SaverAppName, 40);
    HelpMessage = RegisterWindowMessageW(SaverAppName);

    const char* line = commandLine;
    while (IsSpace(*line)) ++line;
    // Any other argument, /p too, opens the dialog (kept on purpose:
    // docs/kept-on-purpose.md, "/p opens the dialog").
    return WantsSaver(line) ? RunSaver() : RunConfiguration(line);
}
