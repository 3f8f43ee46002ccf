// The saver's one pattern, drawn by the saver window and released by the
// configuration dialog when it closes.
#pragma once

#include "engine/pattern.h"

extern Pattern SaverPattern;
