// A recorder bound to the engine's drawing operations in place of GDI: an
// observer of GDI's object model (common/gdi_model.h) over a canvas that
// draws nothing. It writes one line per call and keeps the lines of the
// current tick, so that tests and quorl-trace can see every call the engine
// makes on the recorder's model (all but the delete of a null handle, which
// names no model); the model tracks what each device context has selected
// and counts the objects made and deleted.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gdi_model.h"

enum : int { kRecorderLineSize = 96, kRecorderMaxLines = 64 };

// The model's counts, as they stood after the last call. The count made so
// far is also the number of the last one made: the labels palN and penN
// count from 1.
using RecorderStats = gdi_model::Stats;

struct RecorderState {
    FILE* output;          // where each line goes as it is made; may be null
    bool printPalettes;    // also print the 256 entries of each palette made
    bool failPalettes;     // CreatePalette returns NULL while set
    bool failPens;         // CreatePen returns NULL while set
    bool countOnly;        // track objects and count lines, but make no text
    RecorderStats stats;
    int lineCount;         // lines of the current tick, at most kRecorderMaxLines kept
    char lines[kRecorderMaxLines][kRecorderLineSize];
};

extern RecorderState Recorder;

// The window's device context, as the saver hands it to StepPattern.
HDC RecorderWindowDC();
// Forgets the lines of the last tick and gives the window DC the defaults a
// freshly obtained common device context has.
void RecorderBeginTick();
// Objects created and not yet deleted.
int64_t RecorderLivePalettes();
int64_t RecorderLivePens();
// Sets the whole recorder back to its start, output included, and the model
// with it (no objects, fresh contexts, counts from 0), and makes the recorder
// the model's observer: call it before the first tick.
void RecorderReset();
// Stops looking at the calls, or looks again. Unwatched, the model still
// numbers and counts what they make, so the labels after them number on
// (and the stats are brought up to date when watching again); but no call
// is even looked at: the cheap way through a month of ticks.
void RecorderWatch(bool watching);
