#include "tools/trace/recorder.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

RecorderState Recorder;

namespace {

// Handles are numbers that say what they are: a kind in the top byte and,
// below it, the low 24 bits of the object's number, its place in the order
// of creation of its kind. A handle fits in 32 bits on every build; the full
// number is found again from the count made so far (see NumberOf).
enum Kind : uintptr_t { kStock = 1, kPalette = 2, kPen = 3, kDC = 4 };
enum : int { kWhiteBrush = 0, kDefaultPalette = 15 };  // the platform's indices

enum : int { kMaxAlive = 16 };

struct DCState {
    gdi::Object pen, brush, palette;
};

struct Tracking {
    DCState window, screen;
    // The engine keeps at most a palette and a pen alive at once, so a
    // short list of live objects tells every leak and every double delete.
    gdi::Object alive[kMaxAlive];
    int aliveCount;
} Track;

gdi::Object MakeHandle(Kind kind, uintptr_t serial) {
    return reinterpret_cast<gdi::Object>(kind << 24 | serial);
}
Kind KindOf(const void* handle) { return Kind(reinterpret_cast<uintptr_t>(handle) >> 24); }
uint32_t SerialOf(const void* handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle) & 0xFFFFFF);
}

// The number of an object of which `made` of its kind have been made: the
// latest number with the handle's low 24 bits. The engine deletes what it
// makes within a tick, so no object it names is 2^24 creations old.
int64_t NumberOf(const void* handle, int64_t made) {
    return made - ((made - SerialOf(handle)) & 0xFFFFFF);
}

gdi::Object Stock(int index) { return MakeHandle(kStock, uintptr_t(index)); }

// Numbers start at 1 and keep growing: `made` counts the kind's objects.
gdi::Object Create(Kind kind, int64_t* made) {
    const gdi::Object created = MakeHandle(kind, uintptr_t(++*made) & 0xFFFFFF);
    if (Track.aliveCount < kMaxAlive) Track.alive[Track.aliveCount++] = created;
    return created;
}

bool Forget(gdi::Object object) {
    for (int i = 0; i < Track.aliveCount; ++i) {
        if (Track.alive[i] == object) {
            Track.alive[i] = Track.alive[--Track.aliveCount];
            return true;
        }
    }
    return false;
}

const char* StockName(int index) {
    switch (index) {
    case kWhiteBrush: return "WHITE_BRUSH";
    case gdi::kNullBrush: return "NULL_BRUSH";
    case gdi::kBlackPen: return "BLACK_PEN";
    case kDefaultPalette: return "DEFAULT_PALETTE";
    default: return "STOCK";
    }
}

// The label of a handle; the text lives until the next call of the same slot.
const char* Label(const void* handle, int slot) {
    static char texts[2][32];
    if (Recorder.countOnly) return "";
    if (handle == nullptr) return "NULL";
    switch (KindOf(handle)) {
    case kStock: return StockName(int(SerialOf(handle)));
    case kDC: return SerialOf(handle) == 0 ? "dc" : "screen";
    case kPalette:
        std::snprintf(texts[slot], sizeof texts[slot], "pal%" PRId64,
                      NumberOf(handle, Recorder.stats.palettesCreated));
        break;
    case kPen:
        std::snprintf(texts[slot], sizeof texts[slot], "pen%" PRId64,
                      NumberOf(handle, Recorder.stats.pensCreated));
        break;
    default: std::snprintf(texts[slot], sizeof texts[slot], "?%p", handle); break;
    }
    return texts[slot];
}

__attribute__((format(printf, 1, 2))) void Record(const char* format, ...) {
    if (Recorder.countOnly) {
        ++Recorder.lineCount;
        return;
    }
    char line[kRecorderLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (Recorder.output != nullptr) std::fprintf(Recorder.output, "%s\n", line);
    if (Recorder.lineCount < kRecorderMaxLines) {
        std::memcpy(Recorder.lines[Recorder.lineCount], line, sizeof line);
    }
    ++Recorder.lineCount;
}

DCState* StateOf(HDC dc) {
    if (KindOf(dc) != kDC) return nullptr;
    return SerialOf(dc) == 0 ? &Track.window : &Track.screen;
}

DCState FreshDC() { return {Stock(gdi::kBlackPen), Stock(kWhiteBrush), Stock(kDefaultPalette)}; }

}  // namespace

HDC RecorderWindowDC() { return reinterpret_cast<HDC>(MakeHandle(kDC, 0)); }

void RecorderBeginTick() {
    Recorder.lineCount = 0;
    Track.window = FreshDC();
}

int64_t RecorderLivePalettes() { return Recorder.stats.palettesCreated - Recorder.stats.palettesDeleted; }
int64_t RecorderLivePens() { return Recorder.stats.pensCreated - Recorder.stats.pensDeleted; }

void RecorderReset() {
    Recorder = {};
    std::memset(&Track, 0, sizeof Track);
    Track.window = Track.screen = FreshDC();
}

namespace gdi {

Object CreatePalette(const Palette256* palette) {
    Object created = nullptr;
    if (!Recorder.failPalettes) created = Create(kPalette, &Recorder.stats.palettesCreated);
    Record("CreatePalette %u %u = %s", palette->version, palette->count, Label(created, 0));
    if (Recorder.printPalettes && Recorder.output != nullptr && !Recorder.countOnly) {
        for (int i = 0; i < palette->count; ++i) {
            const PaletteEntry& e = palette->entries[i];
            std::fprintf(Recorder.output, "  %d %u %u %u %u\n", i, e.red, e.green, e.blue, e.flags);
        }
    }
    return created;
}

Object SelectPalette(HDC dc, Object palette, int forceBackground) {
    DCState* state = StateOf(dc);
    Object previous = nullptr;
    if (state != nullptr && palette != nullptr) {
        previous = state->palette;
        state->palette = palette;
    }
    Record("SelectPalette %s %s %d = %s", Label(dc, 0), Label(palette, 1), forceBackground,
           Label(previous, 0));
    return previous;
}

uint32_t RealizePalette(HDC dc) {
    Record("RealizePalette %s", Label(dc, 0));
    return 0;
}

int DeleteObject(Object object) {
    Record("DeleteObject %s", Label(object, 0));
    if (object != nullptr && KindOf(object) == kStock) return 1;  // stock objects stay
    if (!Forget(object)) {
        ++Recorder.stats.failedDeletes;
        return 0;
    }
    ++(KindOf(object) == kPalette ? Recorder.stats.palettesDeleted : Recorder.stats.pensDeleted);
    return 1;
}

HDC GetScreenDC() {
    const HDC screen = reinterpret_cast<HDC>(MakeHandle(kDC, 1));
    Record("GetDC NULL = %s", Label(screen, 0));
    return screen;
}

int ReleaseScreenDC(HDC dc) {
    Record("ReleaseDC NULL %s", Label(dc, 0));
    Track.screen = FreshDC();
    return 1;
}

Object GetStockObject(int index) {
    Record("GetStockObject %s", StockName(index));
    return Stock(index);
}

Object SelectObject(HDC dc, Object object) {
    DCState* state = StateOf(dc);
    Object previous = nullptr;
    if (state != nullptr && object != nullptr) {
        const bool isPen = KindOf(object) == kPen ||
                           (KindOf(object) == kStock && SerialOf(object) == uint32_t(kBlackPen));
        Object& slot = isPen ? state->pen : state->brush;
        previous = slot;
        slot = object;
    }
    Record("SelectObject %s %s = %s", Label(dc, 0), Label(object, 1), Label(previous, 0));
    return previous;
}

Object CreatePen(int style, int width, uint32_t colour) {
    Object created = nullptr;
    if (!Recorder.failPens) created = Create(kPen, &Recorder.stats.pensCreated);
    Record("CreatePen %d %d 0x%08X = %s", style, width, colour, Label(created, 0));
    return created;
}

int MoveToEx(HDC dc, int x, int y) {
    Record("MoveToEx %s %d %d", Label(dc, 0), x, y);
    return 1;
}
int LineTo(HDC dc, int x, int y) {
    Record("LineTo %s %d %d", Label(dc, 0), x, y);
    return 1;
}
int RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    Record("RoundRect %s %d %d %d %d %d %d", Label(dc, 0), left, top, right, bottom, width, height);
    return 1;
}
int Ellipse(HDC dc, int left, int top, int right, int bottom) {
    Record("Ellipse %s %d %d %d %d", Label(dc, 0), left, top, right, bottom);
    return 1;
}
int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Record("Rectangle %s %d %d %d %d", Label(dc, 0), left, top, right, bottom);
    return 1;
}

}  // namespace gdi
