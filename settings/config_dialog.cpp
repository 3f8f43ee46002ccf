// The configuration dialog: shows the four settings and writes them on OK.
#include "engine/pattern.h"
#include "saverlib/screensaver.h"
#include "settings/settings.h"

namespace {

// The shape buttons, indexed by ImageType; they do not stand in this order
// in the dialog.
const int kShapeButtons[4] = {1000, 1002, 1001, 1003};

HWND setPasswordButton;  // control 109

void ShowHelp(HWND dialog) {
    MessageBoxA(dialog, "Insert your call to WinHelp() here.", "Quorl", MB_OK);
}

BOOL ShowSettings(HWND dialog) {
    LoadSaverStrings();
    ReadSettings();
    if (SaverSettings.ImageType >= 0 && SaverSettings.ImageType < 4) {
        CheckDlgButton(dialog, kShapeButtons[SaverSettings.ImageType], BST_CHECKED);
    }
    SetDlgItemInt(dialog, 1004, static_cast<UINT>(SaverSettings.MaxPixels), TRUE);
    SendDlgItemMessageA(dialog, 1005, BM_SETCHECK, static_cast<WPARAM>(SaverSettings.Double), 0);
    SendDlgItemMessageA(dialog, 108, BM_SETCHECK, static_cast<WPARAM>(SaverSettings.PWProtected), 0);
    setPasswordButton = GetDlgItem(dialog, 109);
    EnableWindow(setPasswordButton, SaverSettings.PWProtected != 0);
    return TRUE;  // the focus goes to the first tab stop, OK
}

int8_t ChosenShape(HWND dialog) {
    for (int8_t shape = 0; shape < 4; ++shape) {
        if (IsDlgButtonChecked(dialog, kShapeButtons[shape])) return shape;
    }
    return SaverSettings.ImageType;
}

BOOL SaveSettings(HWND dialog) {
    char section[2];
    TakeSectionName(section);
    SaverSettings.MaxPixels = static_cast<int32_t>(GetDlgItemInt(dialog, 1004, nullptr, TRUE));
    WriteSetting(section, "MaxPixels", SaverSettings.MaxPixels);
    SaverSettings.Double = static_cast<int32_t>(IsDlgButtonChecked(dialog, 1005));
    WriteSetting(section, "Double", SaverSettings.Double);
    SaverSettings.PWProtected = static_cast<int32_t>(IsDlgButtonChecked(dialog, 108));
    WriteSetting(section, PasswordKey, SaverSettings.PWProtected);
    SaverSettings.ImageType = ChosenShape(dialog);
    WriteSetting(section, "ImageType", SaverSettings.ImageType);
    EndDialog(dialog, 1);
    return TRUE;
}

// Both the check box and the button flip the flag; the check box shows it
// and the button is usable exactly while it is set.
BOOL TogglePassword(HWND dialog, int control) {
    SaverSettings.PWProtected ^= 1;
    CheckDlgButton(dialog, control, static_cast<UINT>(SaverSettings.PWProtected));
    EnableWindow(setPasswordButton, SaverSettings.PWProtected);
    return FALSE;
}

// Only button clicks match: their notification code, the high word, is 0.
BOOL HandleCommand(HWND dialog, WPARAM command) {
    switch (command) {
    case 1: return SaveSettings(dialog);
    case 2: EndDialog(dialog, 0); return TRUE;
    case 108:
    case 109: return TogglePassword(dialog, static_cast<int>(command));
    case 1006: ShowHelp(dialog); return FALSE;
    default: return FALSE;
    }
}

}  // namespace

BOOL CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_CLOSE) {
        ReleaseRampPalette();
        return FALSE;
    }
    if (message == WM_INITDIALOG) return ShowSettings(dialog);
    if (message == WM_COMMAND) return HandleCommand(dialog, wParam);
    if (message == HelpMessage) ShowHelp(dialog);
    return FALSE;
}
