// GDI's pixels for a one-pixel solid pen and a hollow brush, computed into
// memory. Each figure is computed from its own corners, in 64-bit integers
// (an ellipse millions of pixels across, where GDI keeps no rule, in floating
// point), and only the part that can reach the image is taken: a figure far
// outside, or reaching far beyond 16 bits, lights exactly the pixels it
// would light in an image large enough to hold it whole.
#include "raster/raster.h"

#include <algorithm>
#include <cstdint>

#include "raster/round_box.h"

namespace {

// Adds a piece; past the capacity it is merged into the last.
void AddToPieces(RasterPieces* pieces, const RasterRect& rect) {
    if (pieces->capacity <= 0) return;
    if (pieces->count < pieces->capacity) {
        pieces->rects[pieces->count++] = rect;
    } else {
        pieces->rects[pieces->capacity - 1] = RasterUnion(pieces->rects[pieces->capacity - 1], rect);
    }
}

// The pixels a call lit, grown as it draws, and its pieces when they are
// asked for; the image's coordinates.
struct Lit {
    RasterPieces* pieces = nullptr;
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;  // inclusive

    void Add(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
    }
    // A piece of what was lit, corners included, already within the image.
    void AddPiece(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        Add(int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1));
        if (pieces != nullptr) AddToPieces(pieces, {int32_t(x0), int32_t(y0), int32_t(x1) + 1, int32_t(y1) + 1});
    }
    RasterRect Rect() const {
        if (left > right) return {0, 0, 0, 0};
        return {left, top, right + 1, bottom + 1};
    }
};

uint32_t* PixelAt(const RasterImage& image, int64_t x, int64_t y) {
    return image.pixels + y * image.stride + x;
}

// The pixels x0..x1 of row y, both included, as far as they lie in the image.
// This and FillColumn stay out of line: inlined into an outline's walk,
// their loops crowd its registers, and the walk's numbers go to memory at
// every step (callgrind: 4 to 8% more instructions for rounded boxes).
[[gnu::noinline]] void FillRow(const RasterImage& image, int64_t x0, int64_t x1, int64_t y, uint32_t xrgb, Lit* lit) {
    if (y < 0 || y >= image.height) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, image.width - 1);
    if (x0 > x1) return;
    std::fill(PixelAt(image, x0, y), PixelAt(image, x1 + 1, y), xrgb);
    lit->AddPiece(x0, y, x1, y);
}

// The pixels y0..y1 of column x, both included, as far as they lie in the image.
[[gnu::noinline]] void FillColumn(const RasterImage& image, int64_t x, int64_t y0, int64_t y1, uint32_t xrgb, Lit* lit) {
    if (x < 0 || x >= image.width) return;
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min<int64_t>(y1, image.height - 1);
    if (y0 > y1) return;
    // The stride is read once: a pixel written might, for all the compiler
    // knows, be the image's own numbers.
    const int64_t stride = image.stride;
    uint32_t* pixel = PixelAt(image, x, y0);
    for (int64_t y = y0; y < y1; ++y, pixel += stride) *pixel = xrgb;
    *pixel = xrgb;
    lit->AddPiece(x, y0, x, y1);
}

// The length of a piece of a figure `length` pixels along.
int64_t PieceSpan(int64_t length) { return std::max<int64_t>(kRasterPieceSpan, (length + 63) / 64); }

// A line's pixels, i = 0 .. length-1 along its major axis u from (u0, v0):
// u = u0 + su * i, v = v0 + sv * Offset(i), where Offset(i) is i * dv / du
// rounded to the nearest integer. Where the line passes exactly halfway
// between two pixels, GDI lights the one of the smaller coordinate (measured
// under Wine for every octant): the tie rounds down when v grows along the
// line and up when it shrinks.
struct LineSteps {
    uint64_t du, dv;  // |major|, |minor| extent; du >= dv, du > 0
    uint64_t tieDown;  // 1 where a tie rounds toward the smaller offset

    // Offset(i) and the remainder e in [0, 2du) of the division it rounds:
    // Offset = floor((2 i dv + du - tieDown) / 2du). i * dv < 2^64 for any
    // int32 line; twice it might not be, so the division is split.
    uint64_t Offset(uint64_t i, uint64_t* remainder) const {
        const uint64_t product = i * dv;
        const uint64_t quotient = product / du, rest = 2 * (product % du) + du - tieDown;
        *remainder = rest % (2 * du);
        return quotient + rest / (2 * du);
    }
    uint64_t Offset(uint64_t i) const {
        uint64_t unused;
        return Offset(i, &unused);
    }
    // The first i in [low, high] with Offset(i) >= k; high + 1 when none.
    // Offset never decreases as i grows.
    uint64_t FirstReaching(uint64_t k, uint64_t low, uint64_t high) const {
        ++high;
        while (low < high) {
            const uint64_t middle = low + (high - low) / 2;
            if (Offset(middle) >= k) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }
};

// Steps i in [*first, *last] whose u lies within 0..size-1, for
// u = u0 + su * i; false when none does.
bool ClipMajor(int64_t u0, int64_t su, int64_t size, int64_t* first, int64_t* last) {
    const int64_t low = su > 0 ? -u0 : u0 - (size - 1);
    const int64_t high = su > 0 ? size - 1 - u0 : u0;
    *first = std::max(*first, low);
    *last = std::min(*last, high);
    return *first <= *last;
}

// The RECT a figure's corners name: left..right-1 x top..bottom-1, corners
// in either order.
struct Box {
    int64_t left, top, right, bottom;
};

Box NormalBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The line from (x1, y1) toward (x2, y2), leaving out (x2, y2).
void DrawLine(const RasterImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t xrgb, Lit* lit) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    if (dx == 0 && dy == 0) return;  // LineTo leaves out its only point
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const int64_t du = xMajor ? dx : dy, dv = xMajor ? dy : dx;
    const int64_t u0 = xMajor ? x1 : y1, v0 = xMajor ? y1 : x1;
    const int64_t su = du < 0 ? -1 : 1, sv = dv < 0 ? -1 : 1;
    const LineSteps steps = {uint64_t(du * su), uint64_t(dv * sv), sv > 0 ? 1u : 0u};
    const int64_t uSize = xMajor ? image.width : image.height, vSize = xMajor ? image.height : image.width;

    // The steps whose u lies in the image, then of those the ones whose v does.
    int64_t first = 0, last = int64_t(steps.du) - 1;
    if (!ClipMajor(u0, su, uSize, &first, &last)) return;
    const int64_t kLow = sv > 0 ? -v0 : v0 - (vSize - 1), kHigh = sv > 0 ? vSize - 1 - v0 : v0;
    if (kHigh < 0 || kLow > int64_t(steps.dv)) return;
    if (kLow > 0) first = int64_t(steps.FirstReaching(uint64_t(kLow), uint64_t(first), uint64_t(last)));
    if (kHigh < int64_t(steps.dv)) {
        last = std::min(last, int64_t(steps.FirstReaching(uint64_t(kHigh) + 1, uint64_t(first), uint64_t(last))) - 1);
    }
    if (first > last) return;

    uint64_t remainder;
    const int64_t u = u0 + su * first, v = v0 + sv * int64_t(steps.Offset(uint64_t(first), &remainder));
    const int64_t x = xMajor ? u : v, y = xMajor ? v : u;
    const int64_t stepU = xMajor ? su : su * image.stride, stepV = xMajor ? sv * image.stride : sv;
    const uint64_t twiceU = 2 * steps.du, twiceV = 2 * steps.dv;
    uint32_t* pixel = PixelAt(image, x, y);
    for (int64_t count = last - first; count > 0; --count) {
        *pixel = xrgb;
        pixel += stepU;
        remainder += twiceV;
        if (remainder >= twiceU) {
            remainder -= twiceU;
            pixel += stepV;
        }
    }
    *pixel = xrgb;
    // What it lit: the box of its first and last pixel, or runs of steps,
    // each the box of its own first and last (the line is monotonic).
    const auto pixelOf = [&](int64_t i, int64_t* px, int64_t* py) {
        const int64_t pu = u0 + su * i, pv = v0 + sv * int64_t(steps.Offset(uint64_t(i)));
        *px = xMajor ? pu : pv;
        *py = xMajor ? pv : pu;
    };
    const int64_t run = lit->pieces == nullptr ? last - first + 1 : PieceSpan(last - first + 1);
    for (int64_t start = first; start <= last; start += run) {
        int64_t xa, ya, xb, yb;
        pixelOf(start, &xa, &ya);
        pixelOf(std::min(start + run - 1, last), &xb, &yb);
        lit->AddPiece(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
    }
}

// One step of a walk: the columns and rows of its four pixels.
struct Step {
    int64_t left, right, upper, lower;
};

// What the outlines of round_box.h light, drawn into the image. A figure
// whose box lies inside the image has every pixel there (kInside): no pixel
// needs a test, the walk never stops early, and what it lit is the box of
// the walk's first columns and last rows. The image's numbers are copied
// in: a pixel written cannot change them, so they stay in registers.
template <bool kInside>
struct ImageSink {
    static constexpr bool kMayStop = !kInside;
    uint32_t* pixels;
    int64_t width, height, stride;
    uint32_t xrgb;
    Lit* lit;
    int64_t span;  // of a piece, when pieces are asked for
    // The walk moves its columns only inward and its rows only outward, so
    // its steps since the last pieces span, in each quarter, the box of the
    // first of them (`run`) and the last: the quarter's piece.
    Step first = {}, run = {}, last = {};
    bool walked = false, running = false;
    // The box of the pixels lit one by one (a figure not inside, or a curve
    // too large to walk), kept here until the end.
    int64_t litLeft = INT64_MAX, litTop = INT64_MAX, litRight = INT64_MIN, litBottom = INT64_MIN;
    // The pixels of a curve too large to walk since the last piece: their box.
    int64_t pixelsLeft = INT64_MAX, pixelsTop = INT64_MAX, pixelsRight = INT64_MIN, pixelsBottom = INT64_MIN;

    ImageSink(const RasterImage& image, uint32_t xrgb, Lit* lit, int64_t span)
        : pixels(image.pixels), width(image.width), height(image.height), stride(image.stride), xrgb(xrgb),
          lit(lit), span(span) {}

    void PlotClipped(int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        pixels[y * stride + x] = xrgb;
        litLeft = std::min(litLeft, x), litRight = std::max(litRight, x);
        litTop = std::min(litTop, y), litBottom = std::max(litBottom, y);
    }
    void Points(int64_t stepLeft, int64_t stepRight, int64_t stepUpper, int64_t stepLower) {
        if (kInside) {
            uint32_t* const upperRow = pixels + stepUpper * stride;
            uint32_t* const lowerRow = pixels + stepLower * stride;
            upperRow[stepLeft] = upperRow[stepRight] = lowerRow[stepLeft] = lowerRow[stepRight] = xrgb;
        } else {
            PlotClipped(stepLeft, stepUpper);
            PlotClipped(stepRight, stepUpper);
            PlotClipped(stepLeft, stepLower);
            PlotClipped(stepRight, stepLower);
        }
        last = {stepLeft, stepRight, stepUpper, stepLower};
        if (!walked) first = last, walked = true;
        if (lit->pieces == nullptr) return;
        if (!running) run = last, running = true;
        // The columns move together, and so do the rows.
        if (stepLeft - run.left >= span || stepLower - run.lower >= span) EndRun();
    }
    void Pixel(int64_t x, int64_t y) {
        PlotClipped(x, y);
        if (lit->pieces == nullptr) return;
        pixelsLeft = std::min(pixelsLeft, x), pixelsRight = std::max(pixelsRight, x);
        pixelsTop = std::min(pixelsTop, y), pixelsBottom = std::max(pixelsBottom, y);
        if (pixelsRight - pixelsLeft >= span || pixelsBottom - pixelsTop >= span) EndPixels();
    }
    // A piece of a run, clipped to the image.
    void AddClipped(int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
        if (!kInside) {
            x0 = std::max<int64_t>(x0, 0), x1 = std::min(x1, width - 1);
            y0 = std::max<int64_t>(y0, 0), y1 = std::min(y1, height - 1);
            if (x0 > x1 || y0 > y1) return;
        }
        AddToPieces(lit->pieces, {int32_t(x0), int32_t(y0), int32_t(x1) + 1, int32_t(y1) + 1});
    }
    // The four pieces of the steps from `run` to `last`.
    void EndRun() {
        running = false;
        AddClipped(run.left, last.left, last.upper, run.upper);
        AddClipped(run.left, last.left, run.lower, last.lower);
        AddClipped(last.right, run.right, last.upper, run.upper);
        AddClipped(last.right, run.right, run.lower, last.lower);
    }
    void EndPixels() {
        if (pixelsLeft <= pixelsRight) AddToPieces(lit->pieces, {int32_t(pixelsLeft), int32_t(pixelsTop), int32_t(pixelsRight) + 1, int32_t(pixelsBottom) + 1});
        pixelsLeft = pixelsTop = INT64_MAX;
        pixelsRight = pixelsBottom = INT64_MIN;
    }
    // What is left to tell once the outline is drawn.
    void End() {
        if (kInside && walked) {
            lit->Add(int32_t(first.left), int32_t(last.upper), int32_t(first.right), int32_t(last.lower));
        }
        if (litLeft <= litRight) {
            lit->Add(int32_t(litLeft), int32_t(litTop), int32_t(litRight), int32_t(litBottom));
        }
        if (lit->pieces == nullptr) return;
        if (running) EndRun();
        EndPixels();
    }
    bool Past(int64_t stepLeft, int64_t stepRight, int64_t stepUpper, int64_t stepLower) const {
        return stepLeft >= width || stepRight < 0 || (stepUpper < 0 && stepLower >= height);
    }
    RasterImage Image() const { return {pixels, int32_t(width), int32_t(height), int32_t(stride)}; }
    void Row(int64_t x0, int64_t x1, int64_t y) { FillRow(Image(), x0, x1, y, xrgb, lit); }
    void Column(int64_t x, int64_t y0, int64_t y1) { FillColumn(Image(), x, y0, y1, xrgb, lit); }
    round_box::Shown Shown() const { return {0, 0, width - 1, height - 1}; }
};

// A rounded box (an ellipse when the corners are the box's size) drawn into
// the image by the sink of its kind.
template <bool kInside>
void TraceInto(const RasterImage& image, const Box& box, int64_t cornerWidth, int64_t cornerHeight, uint32_t xrgb,
               Lit* lit) {
    // Each quarter of the outline in at most about 8 runs of steps.
    const int64_t span = PieceSpan(4 * (box.right - box.left + box.bottom - box.top));
    ImageSink<kInside> sink(image, xrgb, lit, span);
    round_box::TraceRoundBox(sink, box.left, box.top, box.right, box.bottom, cornerWidth, cornerHeight);
    sink.End();
}

void DrawRoundBox(const RasterImage& image, const Box& box, int64_t cornerWidth, int64_t cornerHeight, uint32_t xrgb,
                  Lit* lit) {
    if (box.left >= 0 && box.top >= 0 && box.right <= image.width && box.bottom <= image.height) {
        TraceInto<true>(image, box, cornerWidth, cornerHeight, xrgb, lit);
    } else {
        TraceInto<false>(image, box, cornerWidth, cornerHeight, xrgb, lit);
    }
}

}  // namespace

RasterRect RasterLine(const RasterImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t xrgb,
                      RasterPieces* pieces) {
    Lit lit;
    lit.pieces = pieces;
    DrawLine(image, x1, y1, x2, y2, xrgb, &lit);
    return lit.Rect();
}

RasterRect RasterRectangle(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           uint32_t xrgb, RasterPieces* pieces) {
    const Box box = NormalBox(left, top, right, bottom);
    Lit lit;
    lit.pieces = pieces;
    ImageSink<false> sink(image, xrgb, &lit, kRasterPieceSpan);
    if (box.right > box.left && box.bottom > box.top) round_box::TraceBox(sink, box.left, box.top, box.right, box.bottom);
    return lit.Rect();
}

RasterRect RasterEllipse(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t xrgb, RasterPieces* pieces) {
    const Box box = NormalBox(left, top, right, bottom);
    Lit lit;
    lit.pieces = pieces;
    if (box.right == box.left || box.bottom == box.top) return lit.Rect();
    DrawRoundBox(image, box, box.right - box.left, box.bottom - box.top, xrgb, &lit);
    return lit.Rect();
}

RasterRect RasterRoundRect(const RasterImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t cornerWidth, int32_t cornerHeight, uint32_t xrgb, RasterPieces* pieces) {
    const Box box = NormalBox(left, top, right, bottom);
    Lit lit;
    lit.pieces = pieces;
    if (box.right == box.left || box.bottom == box.top) return lit.Rect();
    DrawRoundBox(image, box, cornerWidth, cornerHeight, xrgb, &lit);
    return lit.Rect();
}

void RasterFill(const RasterImage& image, uint32_t xrgb) {
    for (int32_t y = 0; y < image.height; ++y) std::fill_n(PixelAt(image, 0, y), image.width, xrgb);
}
