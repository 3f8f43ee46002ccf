// Where the members of struct Pattern lie, for programs that read a running
// pattern from outside the process: the benches and the saver's tests count
// ticks from memory (quorl_support/engine.py reads this file).
// The i686 build (quorl.scr) and the x86-64 builds (the Linux hack and the
// host tests) check every value against the compiler's own layout
// (pattern.cpp), so the readers and the program cannot part.
// One "#define NAME NUMBER" a line; byte offsets, then the size.
#pragma once

#define QUORL_I686_PATTERN_WIDTH 0
#define QUORL_I686_PATTERN_HEIGHT 4
#define QUORL_I686_PATTERN_CURSOR 8
#define QUORL_I686_PATTERN_COLOUR_INDEX 48
#define QUORL_I686_PATTERN_RANDOM_STATE 56
#define QUORL_I686_PATTERN_SIZE 2440

#define QUORL_X86_64_PATTERN_WIDTH 0
#define QUORL_X86_64_PATTERN_HEIGHT 4
#define QUORL_X86_64_PATTERN_CURSOR 8
#define QUORL_X86_64_PATTERN_COLOUR_INDEX 48
#define QUORL_X86_64_PATTERN_RANDOM_STATE 64
#define QUORL_X86_64_PATTERN_SIZE 2448
