// The saver window: starts the pattern engine when the window is created and
// draws one step on every timer tick.
#include "windows/shell/saver_window.h"

#include "windows/saverlib/screensaver.h"
#include "windows/settings/settings.h"

// Zero-filled at load: a pattern not started so far (engine/pattern.h).
Pattern SaverPattern;

namespace {

enum : UINT { kTimerId = 2, kTimerInterval = 10 };  // milliseconds

// SetTimer's result kept in 16 bits; 0: no timer runs (kept on purpose: docs/kept-on-purpose.md,
// "The timer's result kept in 16 bits").
uint16_t timerResult;

void StartSaver(HWND window) {
    const int32_t width = GetSystemMetrics(SM_CXSCREEN);
    const int32_t height = GetSystemMetrics(SM_CYSCREEN);
    LoadSaverStrings();
    ReadSettings();
    LockOnUserInput = SaverSettings.PWProtected != 0;
    timerResult = static_cast<uint16_t>(SetTimer(window, kTimerId, kTimerInterval, nullptr));
    InitPattern(&SaverPattern, {SaverSettings.ImageType, SaverSettings.MaxPixels, SaverSettings.Double}, width,
                height, nullptr);  // GDI's screen is the process's: no context names it
}

// The screen changed size (a new resolution, a laptop docked): the layer
// makes the window cover the new screen, black again, and the pattern
// starts anew at the new size, with the same settings, the motion going on.
void RestartAtScreenSize() {
    InitPattern(&SaverPattern, SaverPattern.settings, GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN), nullptr);
}

void DrawStep(HWND window) {
    const HDC dc = GetDC(window);
    StepPattern(&SaverPattern, dc);
    ReleaseDC(window, dc);
}

void PaintBlack(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

}  // namespace

LRESULT CALLBACK ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        StartSaver(window);
        break;
    // Whichever timer it is, one tick each (kept on purpose: docs/kept-on-purpose.md,
    // "One tick per WM_TIMER, no tick clock").
    case WM_TIMER:
        DrawStep(window);
        break;
    case WM_DISPLAYCHANGE:
        RestartAtScreenSize();
        break;
    case WM_ERASEBKGND:
        PaintBlack(window, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_DESTROY:
        if (timerResult != 0) KillTimer(window, kTimerId);
        break;
    }
    return DefScreenSaverProc(window, message, wParam, lParam);
}

// The saver's dialog uses only the system's window classes.
BOOL WINAPI RegisterDialogClasses(HINSTANCE) { return TRUE; }
