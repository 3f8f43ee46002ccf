// The pattern engine. One tick draws a new figure, erases the one drawn 69
// ticks before, rotates the colour ramps and moves the oscillators.
//
// Angles, rates and the drift are float32 values computed in double
// precision: each formula is evaluated in double and rounded once, to float,
// when it is stored.

#include "engine/pattern.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/pattern_layout.h"
#include "engine/saver_settings.h"

constinit PatternState Pattern;

// The layout the readers of engine/pattern_layout.h expect.
#define QUORL_CHECK_PATTERN_LAYOUT(ARCH)                                                     \
    static_assert(offsetof(PatternState, width) == QUORL_##ARCH##_PATTERN_WIDTH);             \
    static_assert(offsetof(PatternState, height) == QUORL_##ARCH##_PATTERN_HEIGHT);           \
    static_assert(offsetof(PatternState, cursor) == QUORL_##ARCH##_PATTERN_CURSOR);           \
    static_assert(offsetof(PatternState, colourIndex) == QUORL_##ARCH##_PATTERN_COLOUR_INDEX); \
    static_assert(offsetof(PatternState, randomState) == QUORL_##ARCH##_PATTERN_RANDOM_STATE); \
    static_assert(sizeof(PatternState) == QUORL_##ARCH##_PATTERN_SIZE)
#if defined(__i386__)
QUORL_CHECK_PATTERN_LAYOUT(I686);
#elif defined(__x86_64__)
QUORL_CHECK_PATTERN_LAYOUT(X86_64);
#endif
static_assert(sizeof(PatternState::width) == 4 && sizeof(PatternState::cursor) == 4 &&
              sizeof(PatternState::colourIndex) == 1 && sizeof(PatternState::randomState) == 4);
FigureRingSlots FigureRing;

namespace {

// A linear congruential generator of its own, so that every platform and
// every run draws the same sequence.
int32_t NextRandom() {
    Pattern.randomState = Pattern.randomState * 214013u + 2531011u;
    return static_cast<int32_t>((Pattern.randomState >> 16) & 0x7FFF);
}

float AddStored(float value, double increment) {
    return static_cast<float>(static_cast<double>(value) + increment);
}

int32_t SwingCoordinate(double wave, int32_t half) {
    return static_cast<int32_t>(wave * half + half);
}

// The figure of one slot, and its mirror through the centre of the screen.
void DrawSlot(HDC dc, int32_t slot) {
    const int32_t x1 = FigureRing.x1[slot], y1 = FigureRing.y1[slot];
    const int32_t x2 = FigureRing.x2[slot], y2 = FigureRing.y2[slot];
    DrawFigure(dc, x1, y1, x2, y2);
    if (SaverSettings.Double != 0) {
        const int32_t right = Pattern.width - 1, bottom = Pattern.height - 1;
        DrawFigure(dc, right - x1, bottom - y1, right - x2, bottom - y2);
    }
}

void MoveOscillators() {
    Pattern.drift = AddStored(Pattern.drift, 0.01);
    if (RandomUpTo(1000) > 990) {
        Pattern.drift = AddStored(Pattern.drift, RandomUpTo(1000) / 10000.0);
    }
    Pattern.drift = KeepBelow(Pattern.drift, kDriftBound, kDriftPeriod);
    const double drift = Pattern.drift;
    Pattern.rate[0] = static_cast<float>((std::sin(drift) + 1) / 30);
    Pattern.rate[1] = static_cast<float>((std::cos(2 * drift) + 1) / 30);
    Pattern.rate[2] = static_cast<float>((std::sin(1.5 * drift) + 1) / 30);
    Pattern.rate[3] = static_cast<float>((std::cos(1.2 * drift) + 1) / 30);
    for (int i = 0; i < 4; ++i) {
        Pattern.angle[i] = KeepBelow(AddStored(Pattern.angle[i], Pattern.rate[i]), kAngleBound, kTurn);
    }
}

}  // namespace

float KeepBelow(float value, float bound, double period) {
    if (!(value >= bound)) return value;
    const double turns = std::floor((static_cast<double>(value) - bound / 2) / period);
    return static_cast<float>(static_cast<double>(value) - turns * period);
}

int32_t RandomUpTo(int32_t n) {
    return static_cast<int32_t>(static_cast<double>(n) * NextRandom() / 32767);
}

void RotateRamps() {
    for (int ramp = 1; ramp < 16; ++ramp) {
        uint8_t(*entries)[3] = &RampTable[ramp * 16];
        uint8_t first[3];
        std::memcpy(first, entries[0], sizeof first);
        std::memmove(entries[0], entries[1], 15 * sizeof entries[0]);
        std::memcpy(entries[15], first, sizeof first);
    }
}

void RealizeRampPalette(const uint8_t table[256][3], HDC dc) {
    gdi::Palette256 palette;
    palette.version = 0x300;
    palette.count = 256;
    // Entry i is table entry i's three bytes and the flag: a word of four
    // bytes read from there (the fourth is the next table entry's first),
    // its last byte replaced. Built byte by byte, this loop was the larger
    // part of a tick's own work.
    static_assert(std::endian::native == std::endian::little && sizeof(gdi::PaletteEntry) == 4);
    const uint8_t* bytes = &table[0][0];
    for (int i = 0; i < 255; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 3 * i, sizeof word);
        word = (word & 0x00FFFFFFu) | uint32_t(gdi::kReserved) << 24;
        std::memcpy(&palette.entries[i], &word, sizeof word);
    }
    palette.entries[255] = {0, 0, 0, 0};

    const gdi::Object created = gdi::CreatePalette(&palette);
    gdi::SelectPalette(dc, created, 0);
    gdi::RealizePalette(dc);
    if (Pattern.currentPalette != nullptr) gdi::DeleteObject(Pattern.currentPalette);
    Pattern.currentPalette = created;
}

void ReleaseRampPalette() {
    if (Pattern.currentPalette != nullptr) gdi::DeleteObject(Pattern.currentPalette);
}

// Realizes an all-black palette on the screen, so that the saver starts from
// a known system palette, then gives the screen its own palette back.
void ResetSystemPalette() {
    gdi::Palette256 black;
    black.version = 0x300;
    black.count = 256;
    for (gdi::PaletteEntry& entry : black.entries) entry = {0, 0, 0, gdi::kNoCollapse};

    const HDC screen = gdi::GetScreenDC();
    const gdi::Object palette = gdi::CreatePalette(&black);
    if (palette != nullptr) {
        const gdi::Object previous = gdi::SelectPalette(screen, palette, 0);
        gdi::RealizePalette(screen);
        gdi::DeleteObject(gdi::SelectPalette(screen, previous, 0));
    }
    gdi::ReleaseScreenDC(screen);
}

void InitPattern(int32_t width, int32_t height, int32_t maxSize) {
    Pattern.width = width;
    Pattern.height = height;
    Pattern.maxSize = maxSize;
    FigureRing = {};
    ResetSystemPalette();
}

void DrawFigure(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    switch (SaverSettings.ImageType) {
    case kEllipses:
        if (left != right && top != bottom) {
            gdi::Ellipse(dc, left, top, right, bottom);
            break;
        }
        [[fallthrough]];  // a flat ellipse is drawn as its line
    case kLines:
        gdi::MoveToEx(dc, left, top);
        gdi::LineTo(dc, right, bottom);
        break;
    case kCircles:
        gdi::RoundRect(dc, left, top, right, bottom, 40, 40);
        break;
    case kRectangles:
        gdi::Rectangle(dc, left, top, right, bottom);
        break;
    default:
        break;
    }
}

// The test and the products are formed in 64 bits, so that for any figure
// on a screen (corners within 0 to 65536) every int32 maxSize limits exactly
// the figures longer than its absolute value, and a negative one puts the
// second corner on the far side of the first.
void LimitFigureSize(int32_t maxSize, int32_t x1, int32_t y1, int32_t* x2, int32_t* y2) {
    const int64_t dx = static_cast<int64_t>(*x2) - x1;
    const int64_t dy = static_cast<int64_t>(*y2) - y1;
    const int64_t d2 = dy * dy + dx * dx;
    const int64_t limit = maxSize;
    if (limit * limit >= d2) return;
    const int64_t length = static_cast<int64_t>(std::sqrt(static_cast<double>(d2)));
    *x2 = static_cast<int32_t>(x1 + dx * limit / length);
    *y2 = static_cast<int32_t>(y1 + dy * limit / length);
}

void StepPattern(HDC dc) {
    RotateRamps();
    RealizeRampPalette(RampTable, dc);
    const gdi::Object keptBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::kNullBrush));

    const int32_t halfW = Pattern.width / 2, halfH = Pattern.height / 2;
    const int32_t c = Pattern.cursor;
    FigureRing.x1[c] = SwingCoordinate(std::cos(static_cast<double>(Pattern.angle[0])), halfW);
    FigureRing.y1[c] = SwingCoordinate(std::sin(static_cast<double>(Pattern.angle[1])), halfH);
    FigureRing.x2[c] = SwingCoordinate(std::cos(static_cast<double>(Pattern.angle[2])), halfW);
    FigureRing.y2[c] = SwingCoordinate(std::sin(static_cast<double>(Pattern.angle[3])), halfH);
    if (Pattern.maxSize != 0) {
        LimitFigureSize(Pattern.maxSize, FigureRing.x1[c], FigureRing.y1[c], &FigureRing.x2[c],
                        &FigureRing.y2[c]);
    }

    const gdi::Object pen = gdi::CreatePen(gdi::kSolidPen, 1, gdi::PaletteIndex(Pattern.colourIndex));
    gdi::Object keptPen = gdi::SelectObject(dc, pen);
    DrawSlot(dc, c);
    gdi::SelectObject(dc, keptPen);
    gdi::DeleteObject(pen);

    ++Pattern.colourIndex;  // wraps from 255 to 0
    Pattern.cursor = (Pattern.cursor + 1) % kTrailSlots;

    keptPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::kBlackPen));
    DrawSlot(dc, Pattern.cursor);
    gdi::SelectObject(dc, keptPen);

    MoveOscillators();
    gdi::DeleteObject(gdi::SelectObject(dc, keptBrush));
}
