// The settings store: SaverSettings read from and written to "control.ini"
// through the private-profile functions, section "S".
#pragma once

#include <cstdint>

// The four settings as control.ini keeps them, by its keys' names: the
// saver window hands the first three to the pattern (engine/pattern.h's
// PatternSettings: shape, maxSize, mirror), the dialog shows and changes
// all four.
struct SaverSettingsRecord {
    int8_t ImageType;     // a ShapeKind, or anything else
    int32_t MaxPixels;    // largest figure diagonal; 0 is no limit
    int32_t Double;       // nonzero: also draw each figure mirrored
    int32_t PWProtected;  // nonzero: the user's input locks the workstation
};

extern SaverSettingsRecord SaverSettings;

extern char PasswordKey[22];   // string IDS_PASSWORD_KEY, "PWProtected"
extern char SettingsFile[13];  // string IDS_SETTINGS_FILE, "control.ini"

void LoadSaverStrings();
void ReadSettings();
// False when the file could not be written (a read-only file or folder).
bool WriteSetting(const char* section, const char* key, int32_t value);
// The section: the first character of the application name, as ANSI text.
void TakeSectionName(char section[2]);
