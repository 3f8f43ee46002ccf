// The saver window procedure with the engine bound to the real GDI, in a
// real window of the test's own class, smaller than the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "windows/shell/saver_window.h"
#include "windows/saverlib/screensaver.h"
#include "windows/settings/settings.h"
#include "tests/win32/support/wine_support.h"

namespace {

using quorl_test::PumpUntil;
using quorl_test::PutControlIni;
using quorl_test::ReadControlIni;

constexpr int kWidth = 300, kHeight = 200;
constexpr const char* kClassName = "QuorlSaverWindowTest";
constexpr DWORD kPatience = 10000;  // ms; only bounds waits for the queue

int32_t NextSlot(int32_t slot) { return (slot + 1) % kTrailSlots; }

class SaverWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        quorl_test::TakeModuleAsSaver();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = ScreenSaverProc;
        windowClass.hInstance = SaverInstance;
        // White, so that anything handing WM_ERASEBKGND on to the default
        // processing would paint white, not black.
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassA(&windowClass), 0);
    }

    void SetUp() override { PutControlIni(std::nullopt); }

    void TearDown() override {
        if (window != nullptr && IsWindow(window)) DestroyWindow(window);
        // The layer's WM_DESTROY ends "the message loop": take its WM_QUIT
        // and anything else left, so the next test starts from a clean queue.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        PutControlIni(std::nullopt);
    }

    // The mouse stays off the window: the layer ends the saver on motion.
    void Open() {
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        window = CreateWindowExA(0, kClassName, "saver", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                 nullptr, nullptr, SaverInstance, nullptr);
        ASSERT_NE(window, nullptr);
    }

    // Takes timer messages for the window from the queue as the layer's loop
    // would, until `count` of them have been dispatched; returns how many
    // were, and checks that each carried timer 2 and advanced one slot.
    int DispatchTimerMessages(int count) {
        int seen = 0;
        PumpUntil(
            [&] {
                MSG message;
                while (seen < count &&
                       PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
                    // A WM_QUIT left by an earlier window's WM_DESTROY comes
                    // through any filter.
                    if (message.message == WM_QUIT) continue;
                    EXPECT_EQ(message.hwnd, window);
                    EXPECT_EQ(message.wParam, 2u);
                    const int32_t before = SaverPattern.cursor;
                    DispatchMessageA(&message);
                    EXPECT_EQ(SaverPattern.cursor, NextSlot(before));
                    ++seen;
                }
                return seen == count;
            },
            kPatience);
        return seen;
    }

    HWND window = nullptr;
};

TEST_F(SaverWindow, CreationStartsTheEngineWithTheScreenAndTheStoredSettings) {
    PutControlIni("[S]\r\nMaxPixels=77\r\nImageType=2\r\nDouble=1\r\nPWProtected=1\r\n");
    SaverPattern.width = SaverPattern.height = SaverPattern.settings.maxSize = -1;
    SaverPattern.settings.shape = -1;
    SaverPattern.settings.mirror = -1;
    SaverSettings = {9, 9, 9, 9};
    std::memset(&SaverPattern.ring, 0x5A, sizeof SaverPattern.ring);
    std::memset(PasswordKey, 0, sizeof PasswordKey);

    Open();
    RECT client;
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, kWidth);
    ASSERT_EQ(client.bottom, kHeight);
    EXPECT_EQ(SaverPattern.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(SaverPattern.height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_NE(SaverPattern.width, kWidth);
    EXPECT_EQ(SaverPattern.settings.maxSize, 77);
    EXPECT_EQ(SaverPattern.settings.shape, 2);
    EXPECT_EQ(SaverPattern.settings.mirror, 1);
    EXPECT_EQ(SaverSettings.ImageType, 2);
    EXPECT_EQ(SaverSettings.Double, 1);
    EXPECT_EQ(SaverSettings.MaxPixels, 77);
    EXPECT_EQ(SaverSettings.PWProtected, 1);
    EXPECT_STREQ(PasswordKey, "PWProtected");
    const FigureRingSlots cleared = {};
    EXPECT_EQ(std::memcmp(&SaverPattern.ring, &cleared, sizeof cleared), 0) << "the ring was not cleared";
}

TEST_F(SaverWindow, TimerTwoRunsFromCreationUntilDestruction) {
    Open();
    EXPECT_EQ(DispatchTimerMessages(5), 5) << "timer messages arriving through the queue";

    SendMessageA(window, WM_DESTROY, 0, 0);  // the window itself stays
    EXPECT_FALSE(KillTimer(window, 2)) << "timer 2 still ran after WM_DESTROY";
}

TEST_F(SaverWindow, TimerTwoIsTheOnlyOneStarted) {
    Open();
    for (const UINT_PTR other : {0u, 1u, 3u, 10u}) {
        EXPECT_FALSE(KillTimer(window, other)) << "timer " << other;
    }
    EXPECT_TRUE(KillTimer(window, 2));
}

TEST_F(SaverWindow, EveryTimerMessageStepsOnceWhateverItsId) {
    Open();
    // Sent, not posted: the procedure runs at once and the real timer's
    // messages wait in the queue meanwhile.
    for (const WPARAM id : {WPARAM{2}, WPARAM{0}, WPARAM{1}, WPARAM{3}, WPARAM{0xFFFF}, WPARAM{0x12345}}) {
        const int32_t cursor = SaverPattern.cursor;
        const uint8_t colour = SaverPattern.colourIndex;
        EXPECT_EQ(SendMessageA(window, WM_TIMER, id, 0), 0);
        EXPECT_EQ(SaverPattern.cursor, NextSlot(cursor)) << "timer id " << id;
        EXPECT_EQ(SaverPattern.colourIndex, uint8_t(colour + 1)) << "timer id " << id;
    }
}

TEST_F(SaverWindow, OneEnginePaletteLivesBetweenTicks) {
    Open();
    bool recorded = false;
    for (int tick = 0; tick < 300; ++tick) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        const HGDIOBJ previous = static_cast<HGDIOBJ>(SaverPattern.currentPalette);
        SendMessageA(window, WM_TIMER, 2, 0);
        const HGDIOBJ current = static_cast<HGDIOBJ>(SaverPattern.currentPalette);
        ASSERT_NE(current, nullptr);
        ASSERT_NE(current, previous);
        EXPECT_EQ(GetObjectType(current), static_cast<DWORD>(OBJ_PAL));
        if (previous != nullptr) {
            const DWORD type = GetObjectType(previous);
            EXPECT_EQ(type, 0u) << "the previous palette is still there";
            if (!recorded) {
                std::printf("GetObjectType of the deleted palette %p: %lu (GetLastError %lu)\n",
                            previous, type, GetLastError());
                RecordProperty("deleted_palette_type", std::to_string(type));
                recorded = true;
            }
        }
        // The palette GDI holds is the ramp table as it stands after the
        // tick's rotation: entries 0 to 254 reserved for animation, 255 black.
        PALETTEENTRY entries[256];
        ASSERT_EQ(GetPaletteEntries(static_cast<HPALETTE>(current), 0, 256, entries), 256u);
        for (int i = 0; i < 256; ++i) {
            const PALETTEENTRY want = i == 255 ? PALETTEENTRY{0, 0, 0, 0}
                                               : PALETTEENTRY{SaverPattern.ramps[i][0], SaverPattern.ramps[i][1],
                                                              SaverPattern.ramps[i][2], PC_RESERVED};
            ASSERT_EQ(std::memcmp(&entries[i], &want, sizeof want), 0) << "entry " << i;
        }
    }
}

// Paints white, sends WM_ERASEBKGND with the memory DC, and reads back:
// the client area black, what lies beyond it untouched.
TEST_F(SaverWindow, EraseBackgroundPaintsTheClientAreaBlack) {
    Open();
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth + 20, kHeight + 20);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ kept = SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, kWidth + 20, kHeight + 20, WHITENESS);

    EXPECT_EQ(SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 0);
    const struct {
        int x, y;
        COLORREF colour;
    } pixels[] = {
        {0, 0, RGB(0, 0, 0)},           {kWidth - 1, 0, RGB(0, 0, 0)},
        {0, kHeight - 1, RGB(0, 0, 0)}, {kWidth - 1, kHeight - 1, RGB(0, 0, 0)},
        {kWidth / 2, kHeight / 2, RGB(0, 0, 0)},
        {kWidth, 0, RGB(255, 255, 255)},  {0, kHeight, RGB(255, 255, 255)},
        {kWidth + 19, kHeight + 19, RGB(255, 255, 255)},
    };
    for (const auto& p : pixels) {
        EXPECT_EQ(GetPixel(memory, p.x, p.y), p.colour) << "pixel " << p.x << "," << p.y;
    }
    SelectObject(memory, kept);
    DeleteObject(bitmap);
    DeleteDC(memory);

    // The same through the window's own painting: the class brush is white.
    const HDC own = GetDC(window);
    PatBlt(own, 0, 0, kWidth, kHeight, WHITENESS);
    ReleaseDC(window, own);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    const HDC painted = GetDC(window);
    for (const auto& p : pixels) {
        if (p.x < kWidth && p.y < kHeight) {
            EXPECT_EQ(GetPixel(painted, p.x, p.y), RGB(0, 0, 0)) << "window pixel " << p.x << "," << p.y;
        }
    }
    ReleaseDC(window, painted);
}

// WM_DISPLAYCHANGE says the screen has a new size: the window covers the
// screen (its size from GetSystemMetrics, as at creation), all of it to be
// painted black, and the pattern starts anew at that size with the settings
// it had (the file is not read again) and its motion going on.
TEST_F(SaverWindow, DisplayChangeCoversTheScreenAndStartsThePatternAnew) {
    PutControlIni("[S]\r\nMaxPixels=77\r\nImageType=2\r\n");
    Open();
    EXPECT_EQ(DispatchTimerMessages(20), 20);
    ValidateRect(window, nullptr);
    PutControlIni("[S]\r\nMaxPixels=5\r\nImageType=3\r\nDouble=1\r\n");
    SaverPattern.width = kWidth;  // as though the screen had been the window's size
    SaverPattern.height = kHeight;
    const FigureRingSlots cleared = {};
    ASSERT_NE(std::memcmp(&SaverPattern.ring, &cleared, sizeof cleared), 0);
    const Pattern before = SaverPattern;

    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    SendMessageA(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, width);
    EXPECT_EQ(rect.bottom, height);
    RECT update;
    ASSERT_TRUE(GetUpdateRect(window, &update, FALSE)) << "nothing to paint anew";
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.top, 0);
    EXPECT_EQ(update.right, width);
    EXPECT_EQ(update.bottom, height);
    EXPECT_EQ(SaverPattern.width, width);
    EXPECT_EQ(SaverPattern.height, height);
    EXPECT_EQ(std::memcmp(&SaverPattern.ring, &cleared, sizeof cleared), 0) << "the ring was not cleared";
    EXPECT_EQ(SaverPattern.settings.maxSize, 77);
    EXPECT_EQ(SaverPattern.settings.shape, 2);
    EXPECT_EQ(SaverPattern.settings.mirror, 0);
    EXPECT_EQ(SaverPattern.cursor, before.cursor);
    EXPECT_EQ(SaverPattern.colourIndex, before.colourIndex);
    EXPECT_EQ(SaverPattern.randomState, before.randomState);
    EXPECT_EQ(std::memcmp(SaverPattern.angle, before.angle, sizeof before.angle), 0);
    EXPECT_EQ(DispatchTimerMessages(5), 5) << "the timer stopped";
}

TEST_F(SaverWindow, SaverWritesNothingToControlIni) {
    const std::optional<std::string> files[] = {
        std::nullopt,
        // Spaces and a comment the profile functions would not write back.
        "; kept as it is\r\n[S]\r\nMaxPixels = 77\r\n  Double=2\r\nImageType=1\r\n[Other]\r\nx=y",
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file ? "a file of its own form" : "no file");
        PutControlIni(file);
        Open();
        EXPECT_EQ(DispatchTimerMessages(20), 20);
        DestroyWindow(window);
        window = nullptr;
        quorl_test::FlushProfileCache();
        EXPECT_EQ(ReadControlIni(), file);
    }
}

}  // namespace
