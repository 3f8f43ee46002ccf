// INTERIM, to be deleted when common/gdi_model.cpp lands: the one call the
// memory canvas needs of GDI's object model besides the seam, until the
// model says how it hands out its window's device context.
#pragma once

#include "common/gdi_model.h"

// The device context of the window the engine draws in.
HDC ModelWindowDC();
