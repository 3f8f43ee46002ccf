// Where the members of PatternState lie in the 32-bit Windows build, for
// programs that read the saver's engine state from outside it: make bench
// (bench/run_bench.py) counts the saver's ticks from its memory. The i686
// build checks every value against the compiler's own layout (pattern.cpp),
// and the bench reads them from this file, so the two cannot part.
// One "#define NAME NUMBER" a line; byte offsets, then the size.
#pragma once

#define QUORL_I686_PATTERN_WIDTH 0
#define QUORL_I686_PATTERN_HEIGHT 4
#define QUORL_I686_PATTERN_CURSOR 12
#define QUORL_I686_PATTERN_COLOUR_INDEX 52
#define QUORL_I686_PATTERN_RANDOM_STATE 60
#define QUORL_I686_PATTERN_SIZE 64
