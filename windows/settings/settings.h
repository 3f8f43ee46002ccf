// The settings store: SaverSettings read from and written to "control.ini"
// through the private-profile functions, section "S".
#pragma once

#include <cstdint>

#include "engine/saver_settings.h"

extern char PasswordKey[22];   // string IDS_PASSWORD_KEY, "PWProtected"
extern char SettingsFile[13];  // string IDS_SETTINGS_FILE, "control.ini"

void LoadSaverStrings();
void ReadSettings();
// False when the file could not be written (a read-only file or folder).
bool WriteSetting(const char* section, const char* key, int32_t value);
// The section: the first character of the application name, as ANSI text.
void TakeSectionName(char section[2]);
