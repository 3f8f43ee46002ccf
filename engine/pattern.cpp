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

// The layout the readers of engine/pattern_layout.h expect.
#define QUORL_CHECK_PATTERN_LAYOUT(ARCH)                                                     \
    static_assert(offsetof(Pattern, width) == QUORL_##ARCH##_PATTERN_WIDTH);             \
    static_assert(offsetof(Pattern, height) == QUORL_##ARCH##_PATTERN_HEIGHT);           \
    static_assert(offsetof(Pattern, cursor) == QUORL_##ARCH##_PATTERN_CURSOR);           \
    static_assert(offsetof(Pattern, colourIndex) == QUORL_##ARCH##_PATTERN_COLOUR_INDEX); \
    static_assert(offsetof(Pattern, randomState) == QUORL_##ARCH##_PATTERN_RANDOM_STATE); \
    static_assert(sizeof(Pattern) == QUORL_##ARCH##_PATTERN_SIZE)
#if defined(__i386__)
QUORL_CHECK_PATTERN_LAYOUT(I686);
#elif defined(__x86_64__)
QUORL_CHECK_PATTERN_LAYOUT(X86_64);
#endif
static_assert(sizeof(Pattern::width) == 4 && sizeof(Pattern::cursor) == 4 && sizeof(Pattern::colourIndex) == 1 &&
              sizeof(Pattern::randomState) == 4);

namespace {

// A linear congruential generator of its own, so that every platform and
// every run draws the same sequence.
int32_t NextRandom(Pattern* pattern) {
    pattern->randomState = pattern->randomState * 214013u + 2531011u;
    return static_cast<int32_t>((pattern->randomState >> 16) & 0x7FFF);
}

float AddStored(float value, double increment) {
    return static_cast<float>(static_cast<double>(value) + increment);
}

// 0 to 2 * half: one past the last pixel of an even axis (kept on purpose: docs/kept-on-purpose.md,
// "Corners one beyond the last column").
int32_t SwingCoordinate(double wave, int32_t half) {
    return static_cast<int32_t>(wave * half + half);
}

// The figure of one slot, and its mirror through the centre of the screen.
void DrawSlot(const Pattern* pattern, HDC dc, int32_t slot) {
    const FigureRingSlots& ring = pattern->ring;
    const int32_t x1 = ring.x1[slot], y1 = ring.y1[slot], x2 = ring.x2[slot], y2 = ring.y2[slot];
    const int8_t shape = pattern->settings.shape;
    DrawFigure(shape, dc, x1, y1, x2, y2);
    if (pattern->settings.mirror != 0) {
        const int32_t right = pattern->width - 1, bottom = pattern->height - 1;
        DrawFigure(shape, dc, right - x1, bottom - y1, right - x2, bottom - y2);
    }
}

void MoveOscillators(Pattern* pattern) {
    pattern->drift = AddStored(pattern->drift, 0.01);
    if (RandomUpTo(pattern, 1000) > 990) {
        pattern->drift = AddStored(pattern->drift, RandomUpTo(pattern, 1000) / 10000.0);
    }
    pattern->drift = KeepBelow(pattern->drift, kDriftBound, kDriftPeriod);
    const double drift = pattern->drift;
    pattern->rate[0] = static_cast<float>((std::sin(drift) + 1) / 30);
    pattern->rate[1] = static_cast<float>((std::cos(2 * drift) + 1) / 30);
    pattern->rate[2] = static_cast<float>((std::sin(1.5 * drift) + 1) / 30);
    pattern->rate[3] = static_cast<float>((std::cos(1.2 * drift) + 1) / 30);
    for (int i = 0; i < 4; ++i) {
        pattern->angle[i] = KeepBelow(AddStored(pattern->angle[i], pattern->rate[i]), kAngleBound, kTurn);
    }
}

}  // namespace

float KeepBelow(float value, float bound, double period) {
    if (!(value >= bound)) return value;
    const double turns = std::floor((static_cast<double>(value) - bound / 2) / period);
    return static_cast<float>(static_cast<double>(value) - turns * period);
}

int32_t RandomUpTo(Pattern* pattern, int32_t n) {
    return static_cast<int32_t>(static_cast<double>(n) * NextRandom(pattern) / 32767);
}

// Ramp 0 stays, black first (kept on purpose: docs/kept-on-purpose.md,
// "The first figure and every 256th are black").
void RotateRamps(Pattern* pattern) {
    for (int ramp = 1; ramp < 16; ++ramp) {
        uint8_t(*entries)[3] = &pattern->ramps[ramp * 16];
        uint8_t first[3];
        std::memcpy(first, entries[0], sizeof first);
        std::memmove(entries[0], entries[1], 15 * sizeof entries[0]);
        std::memcpy(entries[15], first, sizeof first);
    }
}

void RealizeRampPalette(Pattern* pattern, const uint8_t table[256][3], HDC dc) {
    gdi::Palette256 palette;
    palette.version = 0x300;
    palette.count = 256;
    // Entry i is table entry i's three bytes and the flag: a word of four
    // bytes read from there (the fourth is the next table entry's first),
    // its last byte replaced. Built byte by byte, this loop was the larger
    // part of a tick's own work, and it still is: unrolled, it leaves the
    // loop's own steps (two pointers moved on, a test, a jump: half of its
    // eight instructions an entry) to one entry in eight. Only where the
    // build is made for speed: quorl.scr and the page, made for size, keep
    // it short.
    static_assert(std::endian::native == std::endian::little && sizeof(gdi::PaletteEntry) == 4);
    const uint8_t* bytes = &table[0][0];
#if !defined(__OPTIMIZE_SIZE__)
#pragma GCC unroll 8
#endif
    for (int i = 0; i < 255; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 3 * i, sizeof word);
        word = (word & 0x00FFFFFFu) | uint32_t(gdi::kReserved) << 24;
        std::memcpy(&palette.entries[i], &word, sizeof word);
    }
    // Black (kept on purpose: docs/kept-on-purpose.md, "The first figure and every 256th are black").
    palette.entries[255] = {0, 0, 0, 0};

    const gdi::Object created = gdi::CreatePalette(dc, &palette);
    gdi::SelectPalette(dc, created, 0);
    gdi::RealizePalette(dc);
    // Without a new palette selected in its place, the old one is still
    // selected wherever the context outlives the tick: deleting it there
    // would fail and lose it for good. It stays until a new one replaces it.
    if (created == nullptr) return;
    if (pattern->currentPalette != nullptr) gdi::DeleteObject(pattern->currentPalette);
    pattern->currentPalette = created;
}

// Forgotten as well as deleted: a later tick must not delete the handle
// again, which by then may name another object.
void ReleaseRampPalette(Pattern* pattern) {
    if (pattern->currentPalette != nullptr) gdi::DeleteObject(pattern->currentPalette);
    pattern->currentPalette = nullptr;
}

// Realizes an all-black palette on the screen, so that the saver starts from
// a known system palette, then gives the screen its own palette back.
void ResetSystemPalette(HDC dc) {
    gdi::Palette256 black;
    black.version = 0x300;
    black.count = 256;
    for (gdi::PaletteEntry& entry : black.entries) entry = {0, 0, 0, gdi::kNoCollapse};

    const HDC screen = gdi::GetScreenDC(dc);
    const gdi::Object palette = gdi::CreatePalette(screen, &black);
    if (palette != nullptr) {
        const gdi::Object previous = gdi::SelectPalette(screen, palette, 0);
        gdi::RealizePalette(screen);
        gdi::DeleteObject(gdi::SelectPalette(screen, previous, 0));
    }
    gdi::ReleaseScreenDC(screen);
}

void InitPattern(Pattern* pattern, const PatternSettings& settings, int32_t width, int32_t height, HDC dc) {
    if (pattern->started == 0) {
        std::memcpy(pattern->ramps, kStartRamps, sizeof pattern->ramps);
        pattern->randomState = 1;  // kept on purpose: docs/kept-on-purpose.md, "The same pattern at every start"
        pattern->started = 1;
    }
    pattern->width = width;
    pattern->height = height;
    pattern->settings = settings;
    pattern->ring = {};
    ResetSystemPalette(dc);
}

void DrawFigure(int8_t shape, HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    switch (shape) {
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
    case kCircles:  // kept on purpose: docs/kept-on-purpose.md, "Circles are rounded rectangles"
        gdi::RoundRect(dc, left, top, right, bottom, 40, 40);
        break;
    case kRectangles:
        gdi::Rectangle(dc, left, top, right, bottom);
        break;
    default:  // kept on purpose: docs/kept-on-purpose.md, "A shape outside 0 to 3 draws nothing"
        break;
    }
}

// The test and the products are formed in 64 bits, so that for any figure
// on a screen (corners within 0 to 65536) every int32 maxSize limits exactly
// the figures longer than its absolute value, and a negative one puts the
// second corner on the far side of the first (kept on purpose: docs/kept-on-purpose.md,
// "A negative size limit").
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

void StepPattern(Pattern* pattern, HDC dc) {
    RotateRamps(pattern);
    RealizeRampPalette(pattern, pattern->ramps, dc);
    const gdi::Object keptBrush = gdi::SelectObject(dc, gdi::GetStockObject(dc, gdi::kNullBrush));

    const int32_t halfW = pattern->width / 2, halfH = pattern->height / 2;
    const int32_t c = pattern->cursor;
    FigureRingSlots& ring = pattern->ring;
    ring.x1[c] = SwingCoordinate(std::cos(static_cast<double>(pattern->angle[0])), halfW);
    ring.y1[c] = SwingCoordinate(std::sin(static_cast<double>(pattern->angle[1])), halfH);
    ring.x2[c] = SwingCoordinate(std::cos(static_cast<double>(pattern->angle[2])), halfW);
    ring.y2[c] = SwingCoordinate(std::sin(static_cast<double>(pattern->angle[3])), halfH);
    const int32_t maxSize = pattern->settings.maxSize;
    if (maxSize != 0) LimitFigureSize(maxSize, ring.x1[c], ring.y1[c], &ring.x2[c], &ring.y2[c]);

    const gdi::Object pen = gdi::CreatePen(dc, gdi::kSolidPen, 1, gdi::PaletteIndex(pattern->colourIndex));
    gdi::Object keptPen = gdi::SelectObject(dc, pen);
    DrawSlot(pattern, dc, c);
    gdi::SelectObject(dc, keptPen);
    gdi::DeleteObject(pen);

    ++pattern->colourIndex;  // wraps from 255 to 0
    pattern->cursor = (pattern->cursor + 1) % kTrailSlots;

    // The erase, of an empty slot in the first 69 ticks (kept on purpose: docs/kept-on-purpose.md,
    // "The first 69 erases draw empty slots").
    keptPen = gdi::SelectObject(dc, gdi::GetStockObject(dc, gdi::kBlackPen));
    DrawSlot(pattern, dc, pattern->cursor);
    gdi::SelectObject(dc, keptPen);

    MoveOscillators(pattern);
    gdi::DeleteObject(gdi::SelectObject(dc, keptBrush));
}
