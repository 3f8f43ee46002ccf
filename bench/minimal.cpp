// The smallest useful Windows GUI program the toolchain makes: the yardstick
// for the size of quorl.scr (bench/run_bench.py). It is built and stripped
// exactly as quorl.scr is, so the difference between the two is the saver's.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return GetSystemMetrics(SM_CXSCREEN) > 0 ? 0 : 1;
}
