// The settings store against the prefix's real control.ini, read and
// written through the real private-profile functions of Wine's KERNEL.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "windows/saverlib/screensaver.h"
#include "windows/settings/settings.h"
#include "tests/win32/support/wine_support.h"

namespace {

using quorl_test::PutControlIni;
using quorl_test::ReadControlIni;

struct Stored {
    int8_t imageType;
    int32_t maxPixels, doubleImage, pwProtected;
};

bool operator==(const Stored& a, const Stored& b) {
    return a.imageType == b.imageType && a.maxPixels == b.maxPixels &&
           a.doubleImage == b.doubleImage && a.pwProtected == b.pwProtected;
}

std::ostream& operator<<(std::ostream& out, const Stored& s) {
    // The cast is there because int8_t would print as a character: 65 would show as A.
    return out << "{ImageType " << int(s.imageType) << ", MaxPixels " << s.maxPixels
               << ", Double " << s.doubleImage << ", PWProtected " << s.pwProtected << "}";
}

// ReadSettings into a record full of values no file in these tests holds,
// so a field it leaves alone shows.
Stored ReadStored() {
    SaverSettings = {99, 12345, 678, 910};
    LoadSaverStrings();
    ReadSettings();
    return {SaverSettings.ImageType, SaverSettings.MaxPixels, SaverSettings.Double,
            SaverSettings.PWProtected};
}

class SettingsStore : public testing::Test {
protected:
    void SetUp() override {
        // Sets the saver's instance and app name, globals that the test program has to supply
        // before any name is loaded.
        quorl_test::TakeModuleAsSaver();
        PutControlIni(std::nullopt);
    }
    void TearDown() override { PutControlIni(std::nullopt); }
};

TEST_F(SettingsStore, NamesComeFromTheStringTableAndTheAppName) {
    // These globals keep an earlier test's text, so they are spoiled first to show that the call
    // below really writes them.
    std::memset(PasswordKey, 'x', sizeof PasswordKey);
    std::memset(SettingsFile, 'x', sizeof SettingsFile);
    LoadSaverStrings();
    EXPECT_STREQ(PasswordKey, "PWProtected");
    EXPECT_STREQ(SettingsFile, "control.ini");
    // Room for one character and its NUL; both start as x, so each must be written.
    char section[2] = {'x', 'x'};
    TakeSectionName(section);
    EXPECT_STREQ(section, "S");
}

struct ReadCase {
    const char* what;
    // nullopt means no file at all, an empty string a file of no bytes.
    std::optional<std::string> file;
    Stored expected;
};

TEST_F(SettingsStore, ReadsWhatTheFileHolds) {
    const Stored defaults = {0, 0, 0, 0};
    // ImageType is narrowed to a signed byte while the other three keep 32 bits: 257 is 0x101 and
    // gives 1, 200 is 0xC8 and gives 200 - 256 = -56, and 4294967240 ends in the same byte 0xC8.
    const ReadCase cases[] = {
        {"no file", std::nullopt, defaults},
        {"empty file", "", defaults},
        {"the whole app name as section is not ours",
         "[ScreenSaver.Vantorelle]\r\nPWProtected=1\r\nDouble=1\r\nImageType=3\r\nMaxPixels=99\r\n",
         defaults},
        {"other sections only", "[T]\r\nMaxPixels=5\r\n[ScreenSaver]\r\nDouble=1\r\n", defaults},
        {"all four keys",
         "[S]\r\nPWProtected=1\r\nDouble=1\r\nImageType=3\r\nMaxPixels=150\r\n", {3, 150, 1, 1}},
        {"section among others",
         "[R]\r\nMaxPixels=1\r\n[S]\r\nMaxPixels=42\r\n[T]\r\nMaxPixels=2\r\n", {0, 42, 0, 0}},
        {"keys near PWProtected are not it", "[S]\r\nPassword=1\r\nPWProtect=1\r\nPWProtected2=1\r\n",
         defaults},
        {"ImageType 257 keeps its low byte", "[S]\r\nImageType=257\r\n", {1, 0, 0, 0}},
        {"ImageType 260 keeps its low byte", "[S]\r\nImageType=260\r\n", {4, 0, 0, 0}},
        {"ImageType 200 is a signed byte", "[S]\r\nImageType=200\r\n", {-56, 0, 0, 0}},
        {"ImageType as the dialog writes -56", "[S]\r\nImageType=4294967240\r\n", {-56, 0, 0, 0}},
        {"Double 2 is kept as 2", "[S]\r\nDouble=2\r\n", {0, 0, 2, 0}},
        {"MaxPixels keeps all 32 bits", "[S]\r\nMaxPixels=70000\r\n", {0, 70000, 0, 0}},
        {"PWProtected keeps all 32 bits", "[S]\r\nPWProtected=300\r\n", {0, 0, 0, 300}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        PutControlIni(c.file);
        EXPECT_EQ(ReadStored(), c.expected);
    }
}

TEST_F(SettingsStore, WritesOneLineInSectionS) {
    LoadSaverStrings();
    WriteSetting("S", "MaxPixels", 120);
    // The written line may still sit in the profile cache; ReadControlIni opens the file directly
    // and needs it on disk.
    quorl_test::FlushProfileCache();
    EXPECT_EQ(ReadControlIni(), std::optional<std::string>("[S]\r\nMaxPixels=120\r\n"));
    EXPECT_EQ(ReadStored().maxPixels, 120);
}

// What WriteSetting puts in the file, byte for byte, and what reading it
// back gives. Negative values go out as their unsigned 32-bit pattern.
struct WriteCase {
    const char* key;  // nullptr: the PWProtected key from the string table
    int32_t value;
    const char* text;
    // Fields other than the one written are expected to be 0, as the file holds no other key.
    Stored readBack;
};

TEST_F(SettingsStore, WrittenValuesReadBack) {
    // -50 goes out as 4294967296 - 50 = 4294967246 and comes back as -50, the same 32 bits read as
    // signed.
    const WriteCase cases[] = {
        {"MaxPixels", 0, "0", {0, 0, 0, 0}},
        {"MaxPixels", 120, "120", {0, 120, 0, 0}},
        {"MaxPixels", -50, "4294967246", {0, -50, 0, 0}},
        {"MaxPixels", INT32_MAX, "2147483647", {0, INT32_MAX, 0, 0}},
        {"MaxPixels", INT32_MIN, "2147483648", {0, INT32_MIN, 0, 0}},
        {"Double", 2, "2", {0, 0, 2, 0}},
        {"Double", -1, "4294967295", {0, 0, -1, 0}},
        {nullptr, 1, "1", {0, 0, 0, 1}},
        {"ImageType", 127, "127", {127, 0, 0, 0}},
        {"ImageType", -56, "4294967240", {-56, 0, 0, 0}},
    };
    for (const WriteCase& c : cases) {
        LoadSaverStrings();
        // Copied after the load above, which fills PasswordKey.
        const std::string key = c.key != nullptr ? c.key : PasswordKey;
        SCOPED_TRACE(key + " " + std::to_string(c.value));
        // Each round starts without a file, so the expected bytes hold only this key.
        PutControlIni(std::nullopt);
        WriteSetting("S", key.c_str(), c.value);
        quorl_test::FlushProfileCache();
        EXPECT_EQ(ReadControlIni(), std::optional("[S]\r\n" + key + "=" + c.text + "\r\n"));

        // What Wine's KERNEL itself makes of the text, for the record.
        const auto raw = static_cast<int32_t>(GetPrivateProfileIntA("S", key.c_str(), 0, "control.ini"));
        // Recorded, not asserted; the check on reading is the one through ReadStored below.
        RecordProperty(key + "=" + c.text, std::to_string(raw));
        std::printf("GetPrivateProfileIntA(\"S\", \"%s\") of \"%s\" = %ld\n", key.c_str(), c.text,
                    static_cast<long>(raw));

        EXPECT_EQ(ReadStored(), c.readBack);
    }
}

// The test module carries resources/quorl.rc, the same script as quorl.scr.
TEST(StringTable, TextsAreExactInUsEnglish) {
    quorl_test::ExpectStringTable(GetModuleHandleA(nullptr));
}

}  // namespace
