// The dialog tests' entry point: a console program, so that the layer's
// WinMain stays a plain function the modal tests call themselves.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // msvcrt's text mode would end every line of the report with CRLF.
    _setmode(_fileno(stdout), _O_BINARY);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
