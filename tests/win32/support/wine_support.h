// What the tests under Wine share: the module set up as the
// layer's WinMain would set it up, the prefix's real control.ini, bounded
// message pumping, and the string table the module must carry.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl_test {

// A console test has its own main, so the layer's WinMain never runs: give
// the program the instance handle, application name and HelpMessage that
// WinMain would.
void TakeModuleAsSaver();

// <Windows directory>\control.ini, where the bare name "control.ini" of the
// private-profile functions resolves.
std::string ControlIniPath();

// The file's bytes, or nothing when it does not exist.
std::optional<std::string> ReadControlIni();
// Writes out whatever the profile functions of this process still cache:
// all-null arguments are the documented flush.
void FlushProfileCache();
// Replaces the file with exactly these bytes; nothing at all removes it.
void PutControlIni(const std::optional<std::string>& bytes);

// Dispatches this thread's messages until done() holds or timeout_ms have
// passed; returns done()'s last value. The time only bounds the wait.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms);

struct ExpectedString {
    UINT id;
    const char* text;
};
// Strings 1000 to 1009, exactly as the module must carry them.
extern const std::vector<ExpectedString> kStringTable;

// String `id` as stored in `module`'s RT_STRING block of language `lang`,
// read from the block itself; nothing when the block or the string is absent.
std::optional<std::wstring> StoredString(HMODULE module, UINT id, LANGID lang);

// Checks every string of kStringTable in `module`: in the block of language
// 1033 and through LoadStringA, against the exact text.
void ExpectStringTable(HMODULE module);

constexpr LANGID kEnglishUS = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

}  // namespace quorl_test
