// The four persisted settings, shared by the engine, the saver window and
// the configuration dialog. Filled from "control.ini" by ReadSettings.
#pragma once

#include <cstdint>

// Values of ImageType; any other value draws nothing.
enum ShapeKind : int8_t { kLines = 0, kCircles = 1, kEllipses = 2, kRectangles = 3 };

struct SaverSettingsRecord {
    int8_t ImageType;     // a ShapeKind, or anything else
    int32_t MaxPixels;    // largest figure diagonal; 0 is no limit
    int32_t Double;       // nonzero: also draw each figure mirrored
    int32_t PWProtected;  // nonzero: the user's input locks the workstation
};

extern SaverSettingsRecord SaverSettings;
