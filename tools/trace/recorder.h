// A recorder bound to the engine's drawing operations in place of GDI. It
// writes one line per call, keeps the lines of the current tick, tracks what
// each device context has selected and counts the objects alive, so that
// tests and quorl-trace can see every call the engine makes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/gdi_seam.h"

enum : int { kRecorderLineSize = 96, kRecorderMaxLines = 64 };

struct RecorderStats {
    // The count made so far is also the number of the last one made: the
    // labels palN and penN count from 1.
    int64_t palettesCreated, palettesDeleted;
    int64_t pensCreated, pensDeleted;
    int64_t failedDeletes;  // of objects unknown or already deleted
};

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
// Sets the whole recorder back to its start, output included.
void RecorderReset();
