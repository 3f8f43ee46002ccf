// The bare Win32 program the saver's start, end and timer are measured
// against (bench/run_bench.py): a black, topmost window over the whole screen,
// like the saver's, that ends on the first key press or click. It does only
// what its mode asks, so any difference from the saver is the saver's own.
//
//   bench_window           draws one green line as soon as the window is up
//   bench_window timer S   a 10 ms timer that does nothing, for S seconds
//   bench_window draw S    each tick: GetDC, a new pen, one line, ReleaseDC
//   bench_window palette S as draw, and a new 256-entry palette realized too
//
// The timed modes end by themselves and write "ticks N ms M" to stdout,
// counted from the first tick to the last.
#include <windows.h>

namespace {

enum Mode { kPixel, kTimer, kDraw, kPalette };

Mode mode = kPixel;
DWORD runMs;
DWORD firstTick, lastTick;
long ticks;
int width, height;
HPALETTE palette;

struct Palette256 {
    WORD version, count;
    PALETTEENTRY entries[256];
};

// The text after `word` when `text` begins with it, else null.
const char* After(const char* text, const char* word) {
    while (*word != '\0') {
        if (*text++ != *word++) return nullptr;
    }
    return text;
}

DWORD ParseSeconds(const char* text) {
    DWORD seconds = 0;
    while (*text == ' ') ++text;
    while (*text >= '0' && *text <= '9') seconds = seconds * 10 + DWORD(*text++ - '0');
    return seconds * 1000;
}

void DrawLine(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2) {
    const HPEN pen = CreatePen(PS_SOLID, 1, colour);
    const HGDIOBJ kept = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, kept);
    DeleteObject(pen);
}

void RealizeNewPalette(HDC dc) {
    static Palette256 entries = {0x300, 256, {}};
    for (int i = 0; i < 256; ++i) {
        entries.entries[i] = {BYTE(i + ticks), BYTE(i), BYTE(255 - i), PC_RESERVED};
    }
    const HPALETTE created = CreatePalette(reinterpret_cast<LOGPALETTE*>(&entries));
    SelectPalette(dc, created, FALSE);
    RealizePalette(dc);
    if (palette != nullptr) DeleteObject(palette);
    palette = created;
}

void Tick(HWND window) {
    const DWORD now = GetTickCount();
    if (ticks == 0) firstTick = now;
    if (mode != kTimer) {
        const HDC dc = GetDC(window);
        if (mode == kPalette) RealizeNewPalette(dc);
        const int x = int(ticks % width);
        DrawLine(dc, RGB(0, 255, 0), x, 0, width - 1 - x, height - 1);
        ReleaseDC(window, dc);
    }
    ++ticks;
    lastTick = now;
    if (now - firstTick >= runMs) DestroyWindow(window);
}

void Report() {
    char line[64];
    const int length = wsprintfA(line, "ticks %ld ms %lu\r\n", ticks - 1,
                                 static_cast<unsigned long>(lastTick - firstTick));
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(length), &written, nullptr);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        Tick(window);
        return 0;
    case WM_SETCURSOR:
        SetCursor(nullptr);
        return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    static const struct {
        const char* word;
        Mode mode;
    } modes[] = {{"timer", kTimer}, {"draw", kDraw}, {"palette", kPalette}};
    for (const auto& candidate : modes) {
        if (const char* rest = After(commandLine, candidate.word)) {
            mode = candidate.mode;
            runMs = ParseSeconds(rest);
        }
    }

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "BenchWindow";
    RegisterClassA(&windowClass);

    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
    const HWND window = CreateWindowExA(WS_EX_TOPMOST, "BenchWindow", "bench", WS_POPUP | WS_VISIBLE,
                                        0, 0, width, height, nullptr, nullptr, instance, nullptr);
    if (mode == kPixel) {
        UpdateWindow(window);  // the black background first, as the saver's
        const HDC dc = GetDC(window);
        DrawLine(dc, RGB(0, 255, 0), width / 4, height / 2, width * 3 / 4, height / 2);
        ReleaseDC(window, dc);
    } else {
        SetTimer(window, 2, 10, nullptr);
    }

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (mode != kPixel) Report();
    return 0;
}
