// The real engine on real GDI for 100,000 ticks: into a window's device
// context taken and released each tick as the saver does, and into a memory
// bitmap DC kept for the whole run. What the platform can tell is checked:
// every pen the engine made and every replaced palette is gone, the current
// palette is a palette and stays selected, the DC gets its pen and brush
// back, and the GDI handles left to the process are as many after the run as
// before.
//
// To know the handles the engine makes, this program's import slots for
// CreatePen and CreatePalette are pointed at watchers that call the real
// functions and note what they return; GDI itself does all the work.
//
// A leak of one object per tick would also stop the run by itself: the
// process's handle table holds about 65,000 objects under Wine (10,000 by
// default on Windows), and once it is full CreatePalette fails and the
// current palette is no palette.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/pattern.h"

namespace {

Pattern pattern;  // the one the runs drive

constexpr int kTicks = 100000;
constexpr int kWidth = 640, kHeight = 480;

// What the watchers saw since the counts were last cleared.
struct Made {
    int pens, palettes;
    HGDIOBJ lastPen, lastPalette, firstPalette;
    bool watching;
} made;

decltype(&::CreatePen) realCreatePen;
decltype(&::CreatePalette) realCreatePalette;

HPEN WINAPI WatchedCreatePen(int style, int width, COLORREF colour) {
    const HPEN pen = realCreatePen(style, width, colour);
    if (made.watching) ++made.pens, made.lastPen = pen;
    return pen;
}

HPALETTE WINAPI WatchedCreatePalette(const LOGPALETTE* palette) {
    const HPALETTE created = realCreatePalette(palette);
    if (made.watching) {
        if (made.palettes++ == 0) made.firstPalette = created;
        made.lastPalette = created;
    }
    return created;
}

// Points this module's import slot of gdi32!`name` at `watcher`; returns the
// function the slot held, or null when there is no such slot.
void* Watch(const char* name, void* watcher) {
    const FARPROC real = GetProcAddress(GetModuleHandleA("gdi32.dll"), name);
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const LONG headers = reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew;
    const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + headers);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name != 0; ++module) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + module->Name), "gdi32.dll") != 0) continue;
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk); slot->u1.Function != 0;
             ++slot) {
            if (slot->u1.Function != reinterpret_cast<DWORD_PTR>(real)) continue;
            DWORD protection;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
            slot->u1.Function = reinterpret_cast<DWORD_PTR>(watcher);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            return reinterpret_cast<void*>(real);
        }
    }
    return nullptr;
}

class WatchEnvironment : public testing::Environment {
    void SetUp() override {
        realCreatePen = reinterpret_cast<decltype(&::CreatePen)>(
            Watch("CreatePen", reinterpret_cast<void*>(WatchedCreatePen)));
        realCreatePalette = reinterpret_cast<decltype(&::CreatePalette)>(
            Watch("CreatePalette", reinterpret_cast<void*>(WatchedCreatePalette)));
        ASSERT_NE(realCreatePen, nullptr) << "no import slot of CreatePen";
        ASSERT_NE(realCreatePalette, nullptr) << "no import slot of CreatePalette";
    }
};
const testing::Environment* const kWatch = testing::AddGlobalTestEnvironment(new WatchEnvironment);

// How many more GDI objects this process can make: pens made until
// CreatePen fails, then all deleted again. A leak shows as a smaller number.
int FreeGdiHandles() {
    static std::vector<HPEN> pens;
    pens.clear();
    while (pens.size() < 200000) {
        const HPEN pen = CreatePen(PS_SOLID, 1, RGB(pens.size() & 0xFF, 0, 0));
        if (pen == nullptr) break;
        pens.push_back(pen);
    }
    for (HPEN pen : pens) DeleteObject(pen);
    return static_cast<int>(pens.size());
}

// GetGuiResources is the documented count of GDI objects; Wine 8 answers 0
// with ERROR_CALL_NOT_IMPLEMENTED, so the test records what it says and
// compares only counts that mean something.
struct GuiCount {
    DWORD objects, error;
};
GuiCount GdiObjectCount() {
    SetLastError(0);
    const DWORD objects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    return {objects, GetLastError()};
}

void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

HWND MakeWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "QuorlLongRun";
    RegisterClassA(&windowClass);
    const HWND window = CreateWindowExA(WS_EX_TOPMOST, "QuorlLongRun", "long run", WS_POPUP | WS_VISIBLE, 0, 0,
                                        kWidth, kHeight, nullptr, nullptr, windowClass.hInstance, nullptr);
    Pump();
    return window;
}

// The settings change every quarter of the run, each quarter a new saver
// start on the engine's continuing state: every shape, mirror on and off,
// no limit, a limit and a negative limit.
struct Quarter {
    int8_t shape;
    int32_t mirror, maxSize;
};
const Quarter kQuarters[4] = {{kLines, 1, 0}, {kCircles, 0, 150}, {kEllipses, 1, -150}, {kRectangles, 0, 0}};

struct RunReport {
    int badPalettes = 0, oldPalettesAlive = 0, notSelected = 0, penNotBack = 0, brushNotBack = 0;
    int pensAlive = 0, wrongCounts = 0, blackPalettesAlive = 0;
    int firstBad = -1;
};

// One tick checked; `dc` is the DC the tick drew into, still held.
void CheckTick(int tick, HDC dc, HGDIOBJ previousPalette, HGDIOBJ pen, HGDIOBJ brush, RunReport* report) {
    bool bad = false;
    if (GetObjectType(pattern.currentPalette) != OBJ_PAL) bad = true, ++report->badPalettes;
    if (previousPalette != nullptr &&
        (previousPalette == pattern.currentPalette || GetObjectType(previousPalette) != 0)) {
        bad = true, ++report->oldPalettesAlive;
    }
    if (made.pens != 1 || made.palettes != 1 || made.lastPalette != pattern.currentPalette) {
        bad = true, ++report->wrongCounts;
    }
    if (made.lastPen == nullptr || GetObjectType(made.lastPen) != 0) bad = true, ++report->pensAlive;
    if (GetCurrentObject(dc, OBJ_PAL) != pattern.currentPalette) bad = true, ++report->notSelected;
    if (GetCurrentObject(dc, OBJ_PEN) != pen) bad = true, ++report->penNotBack;
    if (GetCurrentObject(dc, OBJ_BRUSH) != brush) bad = true, ++report->brushNotBack;
    if (bad && report->firstBad < 0) report->firstBad = tick;
}

void ExpectClean(const RunReport& report) {
    EXPECT_EQ(report.badPalettes, 0) << "ticks whose current palette is not a palette; first bad tick "
                                     << report.firstBad;
    EXPECT_EQ(report.oldPalettesAlive, 0) << "replaced palettes still alive; first bad tick " << report.firstBad;
    EXPECT_EQ(report.wrongCounts, 0) << "ticks that did not make exactly one pen and the current palette";
    EXPECT_EQ(report.pensAlive, 0) << "ticks whose pen outlived them; first bad tick " << report.firstBad;
    EXPECT_EQ(report.blackPalettesAlive, 0) << "starts whose black palette outlived them";
    EXPECT_EQ(report.notSelected, 0) << "ticks that left another palette selected";
    EXPECT_EQ(report.penNotBack, 0) << "ticks that did not give the DC its pen back";
    EXPECT_EQ(report.brushNotBack, 0) << "ticks that did not give the DC its brush back";
}

// Drives the engine for kTicks; `take` and `give` obtain and release the DC
// of each tick. Returns the free handles before and after, both with one
// palette of the engine alive.
template <typename Take, typename Give>
std::pair<int, int> LongRun(const char* name, Take take, Give give) {
    pattern = Pattern{};
    RunReport report;
    HGDIOBJ previous = nullptr;
    int freeBefore = 0;
    const GuiCount countBefore = GdiObjectCount();
    const DWORD started = GetTickCount();
    for (int tick = 0; tick < kTicks; ++tick) {
        if (tick % (kTicks / 4) == 0) {
            const Quarter& q = kQuarters[tick / (kTicks / 4)];
            made = {0, 0, nullptr, nullptr, nullptr, true};
            InitPattern(&pattern, {q.shape, q.maxSize, q.mirror}, kWidth, kHeight, nullptr);  // as quorl.scr does
            made.watching = false;
            // The all-black palette of the start is made and deleted at once.
            if (made.palettes != 1 || GetObjectType(made.firstPalette) != 0) ++report.blackPalettesAlive;
        }
        const HDC dc = take();
        const HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN), brush = GetCurrentObject(dc, OBJ_BRUSH);
        made = {0, 0, nullptr, nullptr, nullptr, true};
        StepPattern(&pattern, dc);
        made.watching = false;
        CheckTick(tick, dc, previous, pen, brush, &report);
        previous = pattern.currentPalette;
        give(dc);
        if (tick % 256 == 0) Pump();
        // Counted once the first palette exists and the DC machinery has
        // made whatever it makes once.
        if (tick == 100) freeBefore = FreeGdiHandles();
    }
    const DWORD elapsed = GetTickCount() - started;
    const int freeAfter = FreeGdiHandles();
    const GuiCount countAfter = GdiObjectCount();
    ExpectClean(report);
    if (countBefore.objects != 0 || countAfter.objects != 0) {
        // Before the run no palette of the engine existed yet; after it one does.
        EXPECT_LE(countAfter.objects, countBefore.objects + 1) << "GetGuiResources(GR_GDIOBJECTS) grew";
    }
    std::printf("%s: %d ticks in %lu ms; free GDI handles %d before, %d after; "
                "GetGuiResources(GR_GDIOBJECTS) %lu before, %lu after (last error %lu)\n",
                name, kTicks, elapsed, freeBefore, freeAfter, countBefore.objects, countAfter.objects,
                countAfter.error);
    testing::Test::RecordProperty("free_handles_before", freeBefore);
    testing::Test::RecordProperty("free_handles_after", freeAfter);
    testing::Test::RecordProperty("gui_resources_before", static_cast<int>(countBefore.objects));
    testing::Test::RecordProperty("gui_resources_after", static_cast<int>(countAfter.objects));
    return {freeBefore, freeAfter};
}

// The palette kept by the last tick goes with ReleaseRampPalette, and with it
// the last object of the engine: one more handle is free than during the run.
void ExpectReleaseFreesTheLastPalette(int freeDuringRun) {
    const HGDIOBJ last = pattern.currentPalette;
    ReleaseRampPalette(&pattern);
    EXPECT_EQ(GetObjectType(last), 0u);
    EXPECT_EQ(FreeGdiHandles(), freeDuringRun + 1);
}

TEST(GdiLongRun, WindowDCTakenAndReleasedEachTick) {
    const HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    const auto [before, after] = LongRun(
        "window DC", [&] { return GetDC(window); }, [&](HDC dc) { ReleaseDC(window, dc); });
    EXPECT_GT(before, 1000) << "the probe of free handles made almost nothing";
    EXPECT_EQ(after, before) << "GDI handles lost during the run";
    ExpectReleaseFreesTheLastPalette(after);
    DestroyWindow(window);
}

TEST(GdiLongRun, MemoryBitmapDCKeptForTheWholeRun) {
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(bitmap, nullptr);
    const HGDIOBJ keptBitmap = SelectObject(memory, bitmap);
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

    const auto [before, after] = LongRun("memory DC", [&] { return memory; }, [](HDC) {});
    EXPECT_GT(before, 1000) << "the probe of free handles made almost nothing";
    EXPECT_EQ(after, before) << "GDI handles lost during the run";

    // The trail is in the bitmap: the run drew, and drew inside it.
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<DWORD> pixels(kWidth * kHeight);
    SelectObject(memory, keptBitmap);
    ASSERT_EQ(GetDIBits(memory, bitmap, 0, kHeight, pixels.data(), &info, DIB_RGB_COLORS), kHeight);
    int lit = 0;
    for (DWORD pixel : pixels) lit += (pixel & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 100) << "nothing of the trail in the bitmap";
    std::printf("memory DC: %d lit pixels of %d after the run\n", lit, kWidth * kHeight);

    DeleteObject(bitmap);
    DeleteDC(memory);
    ExpectReleaseFreesTheLastPalette(after + 2);  // the bitmap and the DC are gone too
}

}  // namespace
