// settings_probe: looks at the settings from outside quorl.scr, inside the
// same Wine prefix, and prints what it sees as one line of name=value pairs.
//
//   settings_probe read     what GetPrivateProfileIntA makes of each key of
//                           section "S" in control.ini, default 0, as the
//                           saver reads them
//   settings_probe dialog   the state of the controls of the running "Slider"
//                           dialog of another process
//
// Exit status 0 on success, 1 when the dialog is not there.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The keys in the order the saver reads them, under the names it uses.
const char* const kKeys[] = {"PWProtected", "Double", "ImageType", "MaxPixels"};
const int kShapeButtons[] = {1000, 1001, 1002, 1003};

int Read() {
    for (const char* key : kKeys) {
        // UINT by declaration; the saver keeps the 32-bit pattern as int32.
        const int value = static_cast<int>(GetPrivateProfileIntA("S", key, 0, "control.ini"));
        std::printf("%s=%d ", key, value);
    }
    std::printf("\n");
    return 0;
}

int Dialog() {
    const HWND dialog = FindWindowA("#32770", "Slider");
    if (dialog == nullptr) {
        std::printf("no-dialog\n");
        return 1;
    }
    // Every call below is a message to a window of another process; Wine
    // marshals them within one prefix as Windows does within one desktop.
    for (const int id : kShapeButtons) {
        std::printf("shape%d=%u ", id, IsDlgButtonChecked(dialog, id));
    }
    char text[64] = {};
    GetDlgItemTextA(dialog, 1004, text, sizeof text);
    BOOL parsed = FALSE;
    const int number = static_cast<int>(GetDlgItemInt(dialog, 1004, &parsed, TRUE));
    std::printf("maxText=%s maxInt=%d maxParsed=%d ", text, number, parsed);
    std::printf("double=%u password=%u ", IsDlgButtonChecked(dialog, 1005), IsDlgButtonChecked(dialog, 108));
    std::printf("setPasswordEnabled=%d\n", IsWindowEnabled(GetDlgItem(dialog, 109)) ? 1 : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "read") == 0) return Read();
    if (argc == 2 && std::strcmp(argv[1], "dialog") == 0) return Dialog();
    std::fprintf(stderr, "usage: settings_probe read|dialog\n");
    return 2;
}
