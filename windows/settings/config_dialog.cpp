// The configuration dialog: shows the four settings and writes them on OK.
#include "windows/shell/saver_window.h"
#include "windows/resources/resource_ids.h"
#include "windows/saverlib/screensaver.h"
#include "windows/settings/settings.h"

namespace {

// The shape buttons, indexed by ImageType; they do not stand in this order
// in the dialog.
// Kept on purpose: docs/kept-on-purpose.md, "The shapes' buttons are not in the shapes' order".
const int kShapeButtons[4] = {IDC_LINES, IDC_CIRCLES, IDC_ELLIPSES, IDC_RECTANGLES};

HWND setPasswordButton;  // IDC_SET_PASSWORD

// Kept on purpose: docs/kept-on-purpose.md, "The help box's text".
void ShowHelp(HWND dialog) {
    MessageBoxA(dialog, "Insert your call to WinHelp() here.", "Quorl", MB_OK);
}

BOOL ShowSettings(HWND dialog) {
    LoadSaverStrings();
    ReadSettings();
    if (SaverSettings.ImageType >= 0 && SaverSettings.ImageType < 4) {
        CheckDlgButton(dialog, kShapeButtons[SaverSettings.ImageType], BST_CHECKED);
    }
    SetDlgItemInt(dialog, IDC_MAX_SIZE, static_cast<UINT>(SaverSettings.MaxPixels), TRUE);
    // Kept on purpose: docs/kept-on-purpose.md, "The boxes show the stored number".
    SendDlgItemMessageA(dialog, IDC_TWO_IMAGES, BM_SETCHECK,
                        static_cast<WPARAM>(SaverSettings.Double), 0);
    SendDlgItemMessageA(dialog, IDC_PASSWORD_PROTECTED, BM_SETCHECK,
                        static_cast<WPARAM>(SaverSettings.PWProtected), 0);
    setPasswordButton = GetDlgItem(dialog, IDC_SET_PASSWORD);
    EnableWindow(setPasswordButton, SaverSettings.PWProtected != 0);
    return TRUE;  // the focus goes to the first tab stop, OK
}

int8_t ChosenShape(HWND dialog) {
    for (int8_t shape = 0; shape < 4; ++shape) {
        if (IsDlgButtonChecked(dialog, kShapeButtons[shape])) return shape;
    }
    // None chosen (kept on purpose: docs/kept-on-purpose.md,
    // "A shape the dialog does not offer is written back as it was").
    return SaverSettings.ImageType;
}

// Says, in a message box of the dialog's, that the settings were not saved
// and where they should have gone: the settings file in the Windows
// directory, where the profile functions put a bare file name.
void ReportUnsaved(HWND dialog) {
    char file[MAX_PATH + sizeof SettingsFile];
    const UINT length = GetWindowsDirectoryA(file, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        lstrcpyA(file, SettingsFile);
    } else {
        wsprintfA(file + length, "%s%s", file[length - 1] == '\\' ? "" : "\\", SettingsFile);
    }
    char text[MAX_PATH + 96];
    wsprintfA(text, "The settings could not be saved to %s.", file);
    MessageBoxA(dialog, text, "Quorl", MB_OK | MB_ICONERROR);
}

// Writes every setting even when one fails, as before; a failure is then
// reported, and the dialog ends as it always does on OK.
BOOL SaveSettings(HWND dialog) {
    char section[2];
    TakeSectionName(section);
    SaverSettings.MaxPixels =
        static_cast<int32_t>(GetDlgItemInt(dialog, IDC_MAX_SIZE, nullptr, TRUE));
    bool saved = WriteSetting(section, "MaxPixels", SaverSettings.MaxPixels);
    SaverSettings.Double = static_cast<int32_t>(IsDlgButtonChecked(dialog, IDC_TWO_IMAGES));
    saved &= WriteSetting(section, "Double", SaverSettings.Double);
    SaverSettings.PWProtected =
        static_cast<int32_t>(IsDlgButtonChecked(dialog, IDC_PASSWORD_PROTECTED));
    saved &= WriteSetting(section, PasswordKey, SaverSettings.PWProtected);
    SaverSettings.ImageType = ChosenShape(dialog);
    saved &= WriteSetting(section, "ImageType", SaverSettings.ImageType);
    if (!saved) ReportUnsaved(dialog);
    EndDialog(dialog, 1);
    return TRUE;
}

// Both the check box and the button flip the flag; the check box shows it
// and the button is usable exactly while it is set. The check box takes the
// flag for a truth value, so one click clears any number the file held; the
// button flips its lowest bit, as it always has (kept on purpose: docs/kept-on-purpose.md,
// "Set Password... flips the flag").
BOOL TogglePassword(HWND dialog, int control) {
    SaverSettings.PWProtected = control == IDC_PASSWORD_PROTECTED ? SaverSettings.PWProtected == 0
                                                                  : SaverSettings.PWProtected ^ 1;
    CheckDlgButton(dialog, control, static_cast<UINT>(SaverSettings.PWProtected));
    EnableWindow(setPasswordButton, SaverSettings.PWProtected);
    return FALSE;
}

// Only button clicks match: their notification code, the high word, is 0.
BOOL HandleCommand(HWND dialog, WPARAM command) {
    switch (command) {
    case IDOK: return SaveSettings(dialog);
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    case IDC_PASSWORD_PROTECTED:
    case IDC_SET_PASSWORD: return TogglePassword(dialog, static_cast<int>(command));
    case IDC_HELP_BUTTON: ShowHelp(dialog); return FALSE;
    default: return FALSE;
    }
}

}  // namespace

BOOL CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // Kept on purpose: docs/kept-on-purpose.md, "The dialog releases a palette it never drew".
    if (message == WM_CLOSE) {
        ReleaseRampPalette(&SaverPattern);
        return FALSE;
    }
    if (message == WM_INITDIALOG) return ShowSettings(dialog);
    if (message == WM_COMMAND) return HandleCommand(dialog, wParam);
    // A HelpMessage of 0 was never registered; WM_NULL asks for nothing.
    if (message == HelpMessage && HelpMessage != 0) ShowHelp(dialog);
    return FALSE;
}
