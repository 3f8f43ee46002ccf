#include "tests/win32/support/wine_support.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "windows/saverlib/screensaver.h"

namespace quorl_test {

void TakeModuleAsSaver() {
    SaverInstance = GetModuleHandleA(nullptr);
    LoadStringW(SaverInstance, 1007, SaverAppName, 40);
    HelpMessage = RegisterWindowMessageW(SaverAppName);
}

std::string ControlIniPath() {
    char directory[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    return std::string(directory, length) + "\\control.ini";
}

std::optional<std::string> ReadControlIni() {
    FILE* file = std::fopen(ControlIniPath().c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

void PutControlIni(const std::optional<std::string>& bytes) {
    // The profile functions keep the file cached in the process, even when
    // it has gone: let go of it first.
    FlushProfileCache();
    const std::string path = ControlIniPath();
    if (bytes) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(bytes->data(), 1, bytes->size(), file);
            std::fclose(file);
        }
    } else {
        DeleteFileA(path.c_str());
    }
    // The profile functions keep files cached inside the process; a file
    // replaced behind their back within the same clock tick could be taken
    // for the cached one.
    FlushProfileCache();
}

void FlushProfileCache() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, "control.ini"); }

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeout_ms) return done();
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
            if (done()) return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

const std::vector<ExpectedString> kStringTable = {
    {1000, "PWProtected"},
    {1001, "control.ini"},
    {1002, "ScreenSaver"},
    {1003, "Password"},
    {1004, "The values for New Password and Retype New Password do not match.\n\nTry again."},
    {1005, "Change Password"},
    {1006,
     "The value for Old Password is not correct.\n\nCheck your screen-saver password, and "
     "then try again."},
    {1007, "ScreenSaver.Vantorelle"},
    {1008,
     "Not enough memory to start Help.\n\nQuit one or more applications to increase available "
     "memory, and then try again."},
    {1009, "control.hlp"},
};

std::optional<std::wstring> StoredString(HMODULE module, UINT id, LANGID lang) {
    // Strings live in blocks of 16; block n + 1 holds ids 16n to 16n + 15,
    // each a length followed by that many UTF-16 units.
    const HRSRC found = FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_STRING),
                                        MAKEINTRESOURCEW(id / 16 + 1), lang);
    if (found == nullptr) return std::nullopt;
    const HGLOBAL loaded = LoadResource(module, found);
    const auto* units = static_cast<const WCHAR*>(LockResource(loaded));
    const DWORD size = SizeofResource(module, found) / sizeof(WCHAR);
    if (units == nullptr) return std::nullopt;
    DWORD at = 0;
    for (UINT index = 0; index < id % 16; ++index) {
        if (at >= size) return std::nullopt;
        at += 1 + units[at];
    }
    if (at >= size || at + 1 + units[at] > size || units[at] == 0) return std::nullopt;
    return std::wstring(units + at + 1, units[at]);
}

void ExpectStringTable(HMODULE module) {
    for (const ExpectedString& expected : kStringTable) {
        SCOPED_TRACE(testing::Message() << "string " << expected.id);
        const std::string text = expected.text;
        const std::wstring wide(text.begin(), text.end());  // the texts are ASCII
        EXPECT_EQ(StoredString(module, expected.id, kEnglishUS), std::optional(wide));
        char loaded[256] = "untouched";
        const int length = LoadStringA(module, expected.id, loaded, sizeof loaded);
        EXPECT_EQ(length, static_cast<int>(text.size()));
        EXPECT_EQ(std::string(loaded), text);
    }
    // Nothing beyond the table: the ids next to it are empty.
    for (const UINT id : {999u, 1010u}) {
        EXPECT_EQ(StoredString(module, id, kEnglishUS), std::nullopt) << "string " << id;
    }
}

}  // namespace quorl_test
