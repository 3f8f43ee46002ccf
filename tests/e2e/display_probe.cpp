// display_probe: changes the screen's size, and looks at the saver window,
// from inside the saver's Wine prefix, as a program of its desktop would.
//
//   display_probe mode W H   ChangeDisplaySettingsA to W x H; prints the
//                            result and the screen size the system then gives
//   display_probe saver      the saver window: its rectangle on the screen
//                            and whether it is visible
//
// Exit status 0 on success, 1 when the change fails or there is no saver
// window, 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int ChangeMode(int width, int height) {
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    const LONG result = ChangeDisplaySettingsA(&mode, 0);
    std::printf("result=%ld screen=%dx%d\n", result, GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN));
    return result == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}

int ShowSaver() {
    const HWND saver = FindWindowA("WindowsScreenSaverClass", nullptr);
    if (saver == nullptr) {
        std::printf("no-saver\n");
        return 1;
    }
    RECT rect;
    GetWindowRect(saver, &rect);
    std::printf("rect=%ld,%ld,%ld,%ld visible=%d\n", rect.left, rect.top, rect.right, rect.bottom,
                IsWindowVisible(saver) ? 1 : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "mode") == 0) return ChangeMode(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 2 && std::strcmp(argv[1], "saver") == 0) return ShowSaver();
    std::fprintf(stderr, "usage: display_probe mode W H | display_probe saver\n");
    return 2;
}
