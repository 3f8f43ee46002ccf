// The identity of the built quorl.scr, whose path is the first argument:
// its resources as the real loader sees them, and its description text.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/win32/support/wine_support.h"

namespace {

using quorl_test::kEnglishUS;

// Inspects a built module from outside, without running its code. main stores the path here, the
// fixture maps the file once as plain data, and the resource tests read it through that shared
// handle, by looking up a known id or by enumerating the whole tree. The last test goes through
// the file's own PE headers instead, to find which section holds a text. The path must be set
// before the tests run, since the suite's set-up reads it.
std::string saverPath;  // as Windows names it

// CTest passes a Unix path; the prefix's drive Z: is the Unix root.
std::string WindowsPath(std::string path) {
    // /build/quorl.scr becomes Z:\build\quorl.scr; a path without a leading slash gets no drive,
    // only its slashes turned.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

class SaverModule : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Mapped as data, the module's entry point is not run and its imports are not resolved,
        // yet the resource functions accept the handle.
        module = LoadLibraryExA(saverPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        if (module != nullptr) FreeLibrary(module);
    }
    // A fatal failure here keeps the test body from running, so no test works with a null handle.
    void SetUp() override { ASSERT_NE(module, nullptr) << saverPath << ": error " << GetLastError(); }

    // The bytes of a resource of language 1033; empty when there is none.
    static std::vector<unsigned char> Resource(LPCSTR type, LPCSTR name) {
        const HRSRC found = FindResourceExA(module, type, name, kEnglishUS);
        if (found == nullptr) return {};
        // LockResource gives a pointer into the mapped module, good only until FreeLibrary; the
        // copy below outlives it, and nothing needs unlocking.
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
        return {bytes, bytes + SizeofResource(module, found)};
    }

    static HMODULE module;
};
HMODULE SaverModule::module;

TEST_F(SaverModule, StringTableIsExactInUsEnglish) { quorl_test::ExpectStringTable(module); }

struct FoundResource {
    std::string type, name;
    WORD lang;
};

std::string ResourceLabel(LPCSTR id) {
    // An id below 65536 is a number in pointer form and must not be read as a string: 100 gives
    // "#100".
    return IS_INTRESOURCE(id) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id)) : std::string(id);
}

// Innermost of three nested callbacks: types lead to names, names to languages, and list carries
// the address of the caller's vector through all of them.
BOOL CALLBACK TakeLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD lang, LONG_PTR list) {
    reinterpret_cast<std::vector<FoundResource>*>(list)->push_back(
        {ResourceLabel(type), ResourceLabel(name), lang});
    return TRUE;
}
BOOL CALLBACK TakeName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR list) {
    EnumResourceLanguagesA(module, type, name, TakeLanguage, list);
    return TRUE;
}
BOOL CALLBACK TakeType(HMODULE module, LPSTR type, LONG_PTR list) {
    EnumResourceNamesA(module, type, TakeName, list);
    return TRUE;
}

INT_PTR CALLBACK BareDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Every resource is in language 1033, and there are no others than these.
TEST_F(SaverModule, ResourcesAreTheExpectedOnesInUsEnglish) {
    std::vector<FoundResource> found;
    EnumResourceTypesA(module, TakeType, reinterpret_cast<LONG_PTR>(&found));

    std::string names;
    for (const FoundResource& f : found) {
        // The closing space ends each entry, so a search for "#6/#63 " cannot match "#6/#630 ".
        names += f.type + "/" + f.name + " ";
        EXPECT_EQ(f.lang, kEnglishUS) << f.type << "/" << f.name;
    }
    std::printf("resources: %s\n", names.c_str());
    // RT_ICON 3 (its image's own id), RT_STRING 6, RT_DIALOG 5, RT_GROUP_ICON 14.
    for (const char* expected : {"#14/#100 ", "#5/#2003 ", "#6/#63 ", "#6/#64 "}) {
        // String ids sit in blocks of 16, numbered id / 16 + 1: 1000 to 1007 fall in block 63,
        // 1008 and 1009 in block 64.
        EXPECT_NE(names.find(expected), std::string::npos) << expected;
    }
    int icons = 0;
    for (const FoundResource& f : found) icons += f.type == "#3";
    EXPECT_EQ(icons, 1) << names;
    // The four labels above and the one icon make five, so an extra resource fails here.
    EXPECT_EQ(found.size(), 5u) << names;
}

#pragma pack(push, 2)
struct IconGroupHeader {
    WORD reserved, type, count;
};
// Packed to 2 bytes this takes 14 bytes; default alignment would pad it to 16 and break both the
// size check and the copy.
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(SaverModule, IconGroup100HoldsOne32x32ImageIn16Colours) {
    const std::vector<unsigned char> group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(100));
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    IconGroupHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1) << "not an icon group";
    ASSERT_EQ(header.count, 1);
    ASSERT_EQ(group.size(), sizeof header + sizeof(IconGroupEntry));
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + sizeof header, sizeof entry);
    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.height, 32);
    EXPECT_EQ(entry.colours, 16);

    // The image itself: a DIB of 4 bits per pixel, twice as high for its mask.
    std::vector<unsigned char> image = Resource(RT_ICON, MAKEINTRESOURCEA(entry.id));
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(image.size(), entry.bytes);
    BITMAPINFOHEADER info;
    std::memcpy(&info, image.data(), sizeof info);
    EXPECT_EQ(info.biWidth, 32);
    EXPECT_EQ(info.biHeight, 64);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, 4);

    // And USER makes a 32 x 32 icon of it.
    const HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                                0x00030000, 32, 32, 0);
    ASSERT_NE(icon, nullptr);
    ICONINFO parts;
    // GetIconInfo hands out new bitmaps that the caller owns, hence the two DeleteObject calls
    // besides DestroyIcon.
    ASSERT_TRUE(GetIconInfo(icon, &parts));
    BITMAP colour = {};
    GetObjectA(parts.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
}

TEST_F(SaverModule, ConfigurationDialog2003Builds) {
    std::vector<unsigned char> dialog = Resource(RT_DIALOG, MAKEINTRESOURCEA(2003));
    ASSERT_FALSE(dialog.empty()) << "no dialog 2003 in language 1033";
    // The real dialog manager builds it; its controls' classes are the system's.
    const HWND built = CreateDialogIndirectParamA(
        GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), nullptr,
        BareDialog, 0);
    ASSERT_NE(built, nullptr);
    char caption[32] = "";
    GetWindowTextA(built, caption, sizeof caption);
    EXPECT_STREQ(caption, "Slider");
    for (const int id : {1, 2, 108, 109, 1000, 1001, 1002, 1003, 1004, 1005, 1006}) {
        EXPECT_NE(GetDlgItem(built, id), nullptr) << "control " << id;
    }
    DestroyWindow(built);
}

// The description lies in a read-only section of the file, named .rdata.
TEST_F(SaverModule, DescriptionIsInTheReadOnlyData) {
    // Section headers give file offsets, so the raw file is searched; binary mode keeps each byte
    // at its true offset.
    FILE* file = std::fopen(saverPath.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);

    ASSERT_GE(bytes.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    IMAGE_NT_HEADERS32 nt;
    ASSERT_GE(bytes.size(), dos.e_lfanew + sizeof nt);
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    // The section table follows the optional header, whose size the file states: with e_lfanew 128
    // and an optional header of 224 bytes, 128 + 24 + 224 = 376.
    const size_t sections = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                            nt.FileHeader.SizeOfOptionalHeader;

    const std::string text("SCRNSAVE :zephrandoline", sizeof "SCRNSAVE :zephrandoline");  // with its NUL
    const size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos) << "no description text in the file";
    bool placed = false;
    for (int i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section;
        ASSERT_GE(bytes.size(), sections + (i + 1) * sizeof section);
        std::memcpy(&section, bytes.data() + sections + i * sizeof section, sizeof section);
        // Start included, end excluded: raw data at 1024 of 512 bytes covers offsets 1024 to 1535.
        if (at < section.PointerToRawData || at >= section.PointerToRawData + section.SizeOfRawData) continue;
        placed = true;
        // A section name has no NUL when it uses all 8 bytes, so the length is bounded.
        const std::string name(reinterpret_cast<const char*>(section.Name),
                               strnlen(reinterpret_cast<const char*>(section.Name), 8));
        EXPECT_EQ(name, ".rdata");
        EXPECT_TRUE(section.Characteristics & IMAGE_SCN_MEM_READ);
        EXPECT_FALSE(section.Characteristics & IMAGE_SCN_MEM_WRITE) << name << " is writable";
        EXPECT_TRUE(section.Characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA);
    }
    // Without this, a text outside every section would skip all the checks in the loop and pass.
    EXPECT_TRUE(placed) << "the text lies outside every section";
}

}  // namespace

int main(int argc, char** argv) {
    // Takes gtest's own flags out of argv first, so the count below sees only the program name and
    // the path.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH/quorl.scr\n", argv[0]);
        return 2;
    }
    saverPath = WindowsPath(argv[1]);
    return RUN_ALL_TESTS();
}
