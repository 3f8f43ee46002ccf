// The settings store: the four settings in section "S" of "control.ini".
#include "windows/settings/settings.h"

#include "windows/resources/resource_ids.h"
#include "windows/saverlib/screensaver.h"

SaverSettingsRecord SaverSettings;
// Loads the key and file names from string resources, then reads and writes integers under a
// one-character section. LoadSaverStrings has to run first, because reading and writing both take
// the file name from SettingsFile.
char PasswordKey[22];
char SettingsFile[13];

void LoadSaverStrings() {
    LoadStringA(SaverInstance, IDS_PASSWORD_KEY, PasswordKey, sizeof PasswordKey);
    LoadStringA(SaverInstance, IDS_SETTINGS_FILE, SettingsFile, sizeof SettingsFile);
}

// Kept on purpose: docs/kept-on-purpose.md, "Section S".
void TakeSectionName(char section[2]) {
    section[0] = static_cast<char>(SaverAppName[0]);
    section[1] = '\0';
}

void ReadSettings() {
    char section[2];
    TakeSectionName(section);
    // A missing file or key gives the default 0, here and below, without an error.
    SaverSettings.PWProtected = GetPrivateProfileIntA(section, PasswordKey, 0, SettingsFile);
    SaverSettings.Double = GetPrivateProfileIntA(section, "Double", 0, SettingsFile);
    // Only the low 8 bits count, as a signed number: 257 is 1, 200 is -56.
    SaverSettings.ImageType =
        static_cast<int8_t>(GetPrivateProfileIntA(section, "ImageType", 0, SettingsFile));
    SaverSettings.MaxPixels = GetPrivateProfileIntA(section, "MaxPixels", 0, SettingsFile);
}

bool WriteSetting(const char* section, const char* key, int32_t value) {
    char text[40];
    wsprintfA(text, "%u", value);  // kept on purpose: docs/kept-on-purpose.md, "Negative numbers written unsigned"
    return WritePrivateProfileStringA(section, key, text, SettingsFile) != FALSE;
}
