/*
 * Turns the drawing calls made on one GDI model into lines of text that are printed, kept and
 * counted. RecorderReset hooks two functions to the model: Called takes a call with its result,
 * refreshes the stats, names the handles through Label and hands the text to Record;
 * RefuseCreation answers whether a palette or pen must fail. Settings, stats and lines share the
 * global Recorder, so reset first and set the output and flags afterwards, since a reset clears
 * them.
 */
#include "tools/trace/recorder.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

RecorderState Recorder;

namespace {

using gdi_model::Kind;
using gdi_model::Name;
using gdi_model::Op;

gdi_model::Model Model;  // the recorder's, over a canvas that draws nothing

const char* StockName(int64_t index) {
    switch (index) {
    case gdi::kWhiteBrush: return "WHITE_BRUSH";
    case gdi::kNullBrush: return "NULL_BRUSH";
    case gdi::kBlackPen: return "BLACK_PEN";
    case gdi::kDefaultPalette: return "DEFAULT_PALETTE";
    default: return "STOCK";
    }
}

// The label of a handle; the text lives until the next call of the same slot.
const char* Label(const Name& name, int slot) {
    // Two texts, since one Record call may print an object (slot 1) beside a result (slot 0), as
    // in "SelectObject dc pen2 = pen1"; in a single buffer the second label would overwrite the
    // first.
    static char texts[2][32];
    switch (name.kind) {
    case Kind::kNull: return "NULL";
    case Kind::kStock: return StockName(name.number);
    case Kind::kWindowDC: return "dc";
    case Kind::kScreenDC: return "screen";
    case Kind::kPalette: std::snprintf(texts[slot], sizeof texts[slot], "pal%" PRId64, name.number); break;
    case Kind::kPen: std::snprintf(texts[slot], sizeof texts[slot], "pen%" PRId64, name.number); break;
    case Kind::kUnknown: std::snprintf(texts[slot], sizeof texts[slot], "?%p", name.handle); break;
    }
    return texts[slot];
}

__attribute__((format(printf, 1, 2))) void Record(const char* format, ...) {
    char line[kRecorderLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (Recorder.output != nullptr) std::fprintf(Recorder.output, "%s\n", line);
    // lineCount goes on past the array: after 70 lines in a tick it is 70 while lines holds the
    // first 64, so a reader must stop at the smaller of the two.
    if (Recorder.lineCount < kRecorderMaxLines) {
        std::memcpy(Recorder.lines[Recorder.lineCount], line, sizeof line);
    }
    ++Recorder.lineCount;
}

// Writes straight to the output, which the caller has checked for null; these rows are neither
// kept in lines nor counted.
void PrintPalette(const gdi::Palette256& palette) {
    for (int i = 0; i < palette.count; ++i) {
        const gdi::PaletteEntry& e = palette.entries[i];
        std::fprintf(Recorder.output, "  %d %u %u %u %u\n", i, e.red, e.green, e.blue, e.flags);
    }
}

void Called(const gdi_model::Call& call) {
    Recorder.stats = gdi_model::Counts(&Model);
    // Counts one line for the call, as Record does in each case below, so lineCount agrees in both
    // modes.
    if (Recorder.countOnly) {
        ++Recorder.lineCount;
        return;
    }
    const int64_t* a = call.args;
    const char* dc = Label(call.dc, 0);
    switch (call.op) {
    case Op::kCreatePalette:
        Record("CreatePalette %u %u = %s", unsigned(a[0]), unsigned(a[1]), Label(call.result, 0));
        if (Recorder.printPalettes && Recorder.output != nullptr) PrintPalette(*call.palette);
        break;
    case Op::kSelectPalette:
        Record("SelectPalette %s %s %d = %s", dc, Label(call.object, 1), int(a[0]), Label(call.result, 0));
        break;
    case Op::kRealizePalette: Record("RealizePalette %s", dc); break;
    case Op::kDeleteObject: Record("DeleteObject %s", Label(call.object, 0)); break;
    case Op::kGetScreenDC: Record("GetDC NULL = %s", Label(call.result, 0)); break;
    case Op::kReleaseScreenDC: Record("ReleaseDC NULL %s", dc); break;
    case Op::kGetStockObject: Record("GetStockObject %s", StockName(a[0])); break;
    case Op::kSelectObject:
        Record("SelectObject %s %s = %s", dc, Label(call.object, 1), Label(call.result, 0));
        break;
    case Op::kCreatePen:
        Record("CreatePen %d %d 0x%08X = %s", int(a[0]), int(a[1]), unsigned(a[2]), Label(call.result, 0));
        break;
    case Op::kMoveToEx: Record("MoveToEx %s %d %d", dc, int(a[0]), int(a[1])); break;
    case Op::kLineTo: Record("LineTo %s %d %d", dc, int(a[0]), int(a[1])); break;
    case Op::kRoundRect:
        Record("RoundRect %s %d %d %d %d %d %d", dc, int(a[0]), int(a[1]), int(a[2]), int(a[3]), int(a[4]),
               int(a[5]));
        break;
    case Op::kEllipse: Record("Ellipse %s %d %d %d %d", dc, int(a[0]), int(a[1]), int(a[2]), int(a[3])); break;
    case Op::kRectangle:
        Record("Rectangle %s %d %d %d %d", dc, int(a[0]), int(a[1]), int(a[2]), int(a[3]));
        break;
    }
}

// The flags are read at each creation, so changing one takes effect without observing anew. A kind
// other than palette follows failPens.
bool RefuseCreation(Kind kind) { return kind == Kind::kPalette ? Recorder.failPalettes : Recorder.failPens; }

}  // namespace

HDC RecorderWindowDC() { return gdi_model::WindowDC(&Model); }

void RecorderBeginTick() {
    Recorder.lineCount = 0;
    gdi_model::FreshDC(gdi_model::WindowDC(&Model));
}

int64_t RecorderLivePalettes() { return Recorder.stats.palettesCreated - Recorder.stats.palettesDeleted; }
int64_t RecorderLivePens() { return Recorder.stats.pensCreated - Recorder.stats.pensDeleted; }

void RecorderReset() {
    Recorder = {};
    gdi_model::ReleaseAll(&Model);
    // Comes after the release, so that any deletions counted there are cleared too.
    gdi_model::ResetCounts(&Model);
    gdi_model::Observe(&Model, {Called, RefuseCreation});
}

void RecorderWatch(bool watching) {
    // The refusal hook stays when unwatched, so failPalettes and failPens still hold.
    gdi_model::Observe(&Model, {watching ? Called : nullptr, RefuseCreation});
    Recorder.stats = gdi_model::Counts(&Model);
}
