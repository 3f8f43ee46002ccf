#include "wayland/damage.h"

#include <algorithm>

namespace {

int32_t BandTop(int32_t height, int band) { return int32_t(int64_t(height) * band / kDamageBands); }

// The band holding row y of the picture.
int BandOf(int32_t height, int32_t y) {
    int band = std::min<int>(kDamageBands - 1, int(int64_t(y) * kDamageBands / height));
    while (band > 0 && y < BandTop(height, band)) --band;
    while (band + 1 < kDamageBands && y >= BandTop(height, band + 1)) ++band;
    return band;
}

using Run = ColumnRun;

// A band's runs of columns this frame, at most one for each piece.
struct BandRuns {
    int count;
    Run runs[kMemoryDamageSlots];
};

// Sorts the runs and joins those that overlap or touch.
void JoinTouching(BandRuns* band) {
    Run* runs = band->runs;
    std::sort(runs, runs + band->count, [](const Run& a, const Run& b) { return a.left < b.left; });
    int joined = 0;
    for (int i = 0; i < band->count; ++i) {
        if (joined > 0 && runs[i].left <= runs[joined - 1].right) {
            runs[joined - 1].right = std::max(runs[joined - 1].right, runs[i].right);
        } else {
            runs[joined].left = runs[i].left;
            runs[joined].right = runs[i].right;
            ++joined;
        }
    }
    band->count = joined;
}

// The rectangles of a band's region holding both lists of runs (each left
// to right): one for each run of their union.
int UnionCount(const Run* a, int aCount, const Run* b, int bCount) {
    int count = 0, i = 0, j = 0;
    int32_t right = INT32_MIN;
    while (i < aCount || j < bCount) {
        const Run& next = (j == bCount || (i < aCount && a[i].left <= b[j].left)) ? a[i++] : b[j++];
        if (next.left > right) ++count;
        right = std::max(right, next.right);
    }
    return count;
}

}  // namespace

void StartSentDamage(SentDamage* last, int32_t width, int32_t height) {
    last->height = height;
    for (int band = 0; band < kDamageBands; ++band) {
        last->runCount[band] = 1;
        last->runs[band][0] = {0, width};
    }
}

int SendableDamage(const RasterRect* pieces, int count, SentDamage* last, RasterRect* sent) {
    const int32_t height = last->height;
    BandRuns bands[kDamageBands];
    for (BandRuns& band : bands) band.count = 0;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const RasterRect& piece = pieces[i];
        if (piece.right <= piece.left || piece.bottom <= piece.top) continue;
        any = true;
        const int first = BandOf(height, piece.top), end = BandOf(height, piece.bottom - 1);
        for (int b = first; b <= end; ++b) {
            if (BandTop(height, b) == BandTop(height, b + 1)) continue;  // no rows: fewer than bands
            BandRuns& band = bands[b];
            // A figure's pieces come one after the other: most touch the
            // run before them in the band, which grows (as it does once
            // there are more pieces than a canvas keeps).
            Run* latest = band.count > 0 ? &band.runs[band.count - 1] : nullptr;
            if (latest != nullptr && ((piece.left <= latest->right && latest->left <= piece.right) ||
                                      band.count == kMemoryDamageSlots)) {
                latest->left = std::min(latest->left, piece.left);
                latest->right = std::max(latest->right, piece.right);
                continue;
            }
            band.runs[band.count++] = {piece.left, piece.right};
        }
    }
    if (!any) return 0;
    for (BandRuns& band : bands) JoinTouching(&band);

    // Joins the runs of this frame across the narrowest gaps (of least
    // area: a gap's width by its band's height) until the region fits.
    for (;;) {
        int region = 0, own = 0, gaps = 0;
        for (int b = 0; b < kDamageBands; ++b) {
            region += UnionCount(bands[b].runs, bands[b].count, last->runs[b], last->runCount[b]);
            own += bands[b].count;
            gaps += std::max(0, bands[b].count - 1);
        }
        const int excess = std::max(region, own) - kRegionRects;
        if (excess <= 0 || gaps == 0) break;
        int64_t costs[int(kDamageBands) * int(kMemoryDamageSlots)];
        int n = 0;
        for (int b = 0; b < kDamageBands; ++b) {
            const int64_t rows = BandTop(height, b + 1) - BandTop(height, b);
            for (int i = 0; i + 1 < bands[b].count; ++i) {
                costs[n++] = int64_t(bands[b].runs[i + 1].left - bands[b].runs[i].right) * rows;
            }
        }
        // The `joins` cheapest gaps: those below the threshold, then as many
        // at it as are still wanted.
        int joins = std::min(excess, gaps);
        std::nth_element(costs, costs + joins - 1, costs + n);
        const int64_t threshold = costs[joins - 1];
        for (int pass = 0; pass < 2; ++pass) {
            for (int b = 0; b < kDamageBands; ++b) {
                BandRuns& band = bands[b];
                const int64_t rows = BandTop(height, b + 1) - BandTop(height, b);
                int kept = 0;
                for (int i = 0; i < band.count; ++i) {
                    const int64_t cost = kept == 0 ? -1 : int64_t(band.runs[i].left - band.runs[kept - 1].right) * rows;
                    if (kept > 0 && joins > 0 && (pass == 0 ? cost < threshold : cost == threshold)) {
                        band.runs[kept - 1].right = band.runs[i].right;
                        --joins;
                    } else {
                        band.runs[kept].left = band.runs[i].left;
                        band.runs[kept].right = band.runs[i].right;
                        ++kept;
                    }
                }
                band.count = kept;
            }
        }
    }

    int sentCount = 0;
    for (int b = 0; b < kDamageBands; ++b) {
        const int32_t top = BandTop(height, b), bottom = BandTop(height, b + 1);
        last->runCount[b] = bands[b].count;
        for (int i = 0; i < bands[b].count; ++i) {
            last->runs[b][i].left = bands[b].runs[i].left;
            last->runs[b][i].right = bands[b].runs[i].right;
            sent[sentCount++] = {bands[b].runs[i].left, top, bands[b].runs[i].right, bottom};
        }
    }
    return sentCount;
}
