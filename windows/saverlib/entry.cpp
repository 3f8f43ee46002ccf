// The process entry of quorl.scr. The saver needs nothing of the C runtime's
// start-up (no arguments vector, no static constructors, no thread-local
// data), so it starts here and stays a few kilobytes small.
#include <float.h>
#include <windows.h>

namespace {

// The command line without the program's name, as WinMain expects it.
char* SkipProgramName(char* line) {
    if (*line == '"') {
        ++line;
        while (*line != '\0' && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

}  // namespace

extern "C" void WinMainCRTStartup() {
    _fpreset();  // the floating-point state the C runtime would have set
    ExitProcess(static_cast<UINT>(
        WinMain(GetModuleHandleA(nullptr), nullptr, SkipProgramName(GetCommandLineA()), SW_SHOWDEFAULT)));
}
