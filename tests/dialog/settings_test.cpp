// What the dialog shows of control.ini when it opens, and what OK writes
// back: the real dialog procedure on a dialog opened modeless, clicked
// through the buttons' own click handling.
#include <gtest/gtest.h>

#include "dialog_harness.h"
#include "windows/settings/settings.h"

namespace dialog_test {
namespace {

// What a two-state check box keeps of BM_SETCHECK with 2: Wine holds it as
// checked. The dialog sends the stored PWProtected and Double as they are,
// so this is the mark a stored 2 shows.
constexpr UINT kMarkOf2 = BST_CHECKED;

// ---- starting states ----------------------------------------------------

struct StartCase {
    const char* name;
    std::optional<std::string> file;
    int shape;  // the checked shape button, 0 for none
    const char* maxSize;
    UINT twoImages, password;
    bool setPasswordEnabled;
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) { return out << c.name; }

const StartCase kStartCases[] = {
    {"NoFile", std::nullopt, kLines, "0", 0, 0, false},
    {"NoSection", "[Other]\r\nImageType=3\r\nMaxPixels=9\r\nPWProtected=1\r\n", kLines, "0", 0, 0,
     false},
    {"EmptySection", SectionS({}), kLines, "0", 0, 0, false},
    {"ImageType0", SectionS({"ImageType=0"}), kLines, "0", 0, 0, false},
    {"ImageType1", SectionS({"ImageType=1"}), kCircles, "0", 0, 0, false},
    {"ImageType2", SectionS({"ImageType=2"}), kEllipses, "0", 0, 0, false},
    {"ImageType3", SectionS({"ImageType=3"}), kRectangles, "0", 0, 0, false},
    {"ImageType4", SectionS({"ImageType=4"}), 0, "0", 0, 0, false},
    {"ImageType260", SectionS({"ImageType=260"}), 0, "0", 0, 0, false},
    {"ImageType200", SectionS({"ImageType=200"}), 0, "0", 0, 0, false},
    {"ImageType257", SectionS({"ImageType=257"}), kCircles, "0", 0, 0, false},
    {"PWProtected0", SectionS({"PWProtected=0"}), kLines, "0", 0, 0, false},
    {"PWProtected1", SectionS({"PWProtected=1"}), kLines, "0", 0, BST_CHECKED, true},
    {"PWProtected2", SectionS({"PWProtected=2"}), kLines, "0", 0, kMarkOf2, true},
    {"Double1", SectionS({"Double=1"}), kLines, "0", BST_CHECKED, 0, false},
    {"Double2", SectionS({"Double=2"}), kLines, "0", kMarkOf2, 0, false},
    {"MaxPixels120", SectionS({"MaxPixels=120"}), kLines, "120", 0, 0, false},
    {"MaxPixelsMinus50", SectionS({"MaxPixels=-50"}), kLines, "-50", 0, 0, false},
    // The form OK writes for -50 reads back as -50.
    {"MaxPixelsWrittenMinus50", SectionS({"MaxPixels=4294967246"}), kLines, "-50", 0, 0, false},
    {"AllFour", SectionS({"MaxPixels=75", "Double=1", "PWProtected=1", "ImageType=2"}), kEllipses,
     "75", BST_CHECKED, BST_CHECKED, true},
};

class StartTest : public DialogFileTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, ShowsTheStoredSettings) {
    const StartCase& c = GetParam();
    PutControlIni(c.file);
    OpenDialog dialog;
    ASSERT_NE(dialog.hwnd(), nullptr);
    EXPECT_EQ(CheckedShape(dialog.hwnd()), c.shape);
    EXPECT_EQ(dialog.Text(kMaxSize), c.maxSize);
    EXPECT_EQ(dialog.Check(kTwoImages), c.twoImages);
    EXPECT_EQ(dialog.Check(kPasswordBox), c.password);
    EXPECT_EQ(dialog.Enabled(kSetPassword), c.setPasswordEnabled);
    // Opening reads and never writes.
    EXPECT_EQ(ReadControlIni(), c.file);
}

INSTANTIATE_TEST_SUITE_P(Dialog, StartTest, testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what OK writes -------------------------------------------------------

// The password controls after a step: the check box's mark, whether
// "&Set Password..." can be used, and PWProtected as the dialog holds it.
struct PasswordState {
    UINT mark;
    bool setPasswordEnabled;
    int32_t held;
};

struct Step {
    int id;            // the control clicked, or whose text is set
    const char* text;  // non-null: set the edit box's text instead
    std::optional<PasswordState> after;
};
Step Click(int id) { return {id, nullptr, std::nullopt}; }
Step Click(int id, PasswordState after) { return {id, nullptr, after}; }
Step Type(const char* text) { return {kMaxSize, text, std::nullopt}; }

struct WriteCase {
    const char* name;
    std::optional<std::string> file;
    std::vector<Step> steps;  // then OK
    const char* maxPixels;
    const char* twoImages;
    const char* password;
    const char* imageType;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.name; }

const WriteCase kWriteCases[] = {
    {"Untouched", std::nullopt, {}, "0", "0", "0", "0"},
    {"Lines", SectionS({"ImageType=3"}), {Click(kLines)}, "0", "0", "0", "0"},
    {"Circles", std::nullopt, {Click(kCircles)}, "0", "0", "0", "1"},
    {"Ellipses", std::nullopt, {Click(kEllipses)}, "0", "0", "0", "2"},
    {"Rectangles", std::nullopt, {Click(kRectangles)}, "0", "0", "0", "3"},
    {"ShapeClickedTwice", std::nullopt, {Click(kRectangles), Click(kCircles)}, "0", "0", "0", "1"},
    // No shape chosen: the value held in memory goes back.
    {"Unchosen4", SectionS({"ImageType=4"}), {}, "0", "0", "0", "4"},
    {"Unchosen260", SectionS({"ImageType=260"}), {}, "0", "0", "0", "4"},
    {"Unchosen200", SectionS({"ImageType=200"}), {}, "0", "0", "0", "4294967240"},
    {"ChosenOver200", SectionS({"ImageType=200"}), {Click(kEllipses)}, "0", "0", "0", "2"},
    {"MaxSize120", std::nullopt, {Type("120")}, "120", "0", "0", "0"},
    {"MaxSizeMinus50", std::nullopt, {Type("-50")}, "4294967246", "0", "0", "0"},
    {"MaxSizeNotANumber", SectionS({"MaxPixels=33"}), {Type("abc")}, "0", "0", "0", "0"},
    {"MaxSizeEmpty", SectionS({"MaxPixels=33"}), {Type("")}, "0", "0", "0", "0"},
    {"TwoImagesOn", std::nullopt, {Click(kTwoImages)}, "0", "1", "0", "0"},
    {"TwoImagesOff", SectionS({"Double=1"}), {Click(kTwoImages)}, "0", "0", "0", "0"},
    {"StoredDouble2", SectionS({"Double=2"}), {}, "0", "1", "0", "0"},
    {"AllFour",
     std::nullopt,
     {Click(kRectangles), Type("25"), Click(kTwoImages), Click(kPasswordBox)},
     "25", "1", "1", "3"},

    // The check box and "&Set Password..." both flip PWProtected; the box
    // shows what the dialog holds and the button is usable while it is set.
    {"PasswordBoxToggles",
     std::nullopt,
     {Click(kPasswordBox, {BST_CHECKED, true, 1}), Click(kPasswordBox, {BST_UNCHECKED, false, 0}),
      Click(kPasswordBox, {BST_CHECKED, true, 1})},
     "0", "0", "1", "0"},
    {"PasswordBoxOff",
     SectionS({"PWProtected=1"}),
     {Click(kPasswordBox, {BST_UNCHECKED, false, 0})},
     "0", "0", "0", "0"},
    // The button flips the flag but marks only itself: the box keeps its
    // mark, and the next click on the box, which takes the mark off, has
    // the handler put it back.
    {"SetPasswordThenBox",
     SectionS({"PWProtected=1"}),
     {Click(kSetPassword, {BST_CHECKED, false, 0}), Click(kPasswordBox, {BST_CHECKED, true, 1})},
     "0", "0", "1", "0"},
    // The file gets the box's mark, not the flag the dialog holds.
    {"SetPasswordThenOk",
     SectionS({"PWProtected=1"}),
     {Click(kSetPassword, {BST_CHECKED, false, 0})},
     "0", "0", "1", "0"},
    // The button flips the lowest bit of the flag as it always has: a
    // stored 2 goes between 2 and 3 and never turns the button off.
    {"Stored2SetPassword",
     SectionS({"PWProtected=2"}),
     {Click(kSetPassword, {kMarkOf2, true, 3}), Click(kSetPassword, {kMarkOf2, true, 2}),
      Click(kSetPassword, {kMarkOf2, true, 3})},
     "0", "0", "1", "0"},
    // The box takes the flag for a truth value, whatever number the file
    // held: one click clears it, and OK writes 0.
    {"Stored2Box",
     SectionS({"PWProtected=2"}),
     {Click(kPasswordBox, {BST_UNCHECKED, false, 0})},
     "0", "0", "0", "0"},
    {"StoredMinus1Box",
     SectionS({"PWProtected=-1"}),
     {Click(kPasswordBox, {BST_UNCHECKED, false, 0}), Click(kPasswordBox, {BST_CHECKED, true, 1})},
     "0", "0", "1", "0"},
    {"Stored2SetPasswordThenBox",
     SectionS({"PWProtected=2"}),
     {Click(kSetPassword, {kMarkOf2, true, 3}), Click(kPasswordBox, {BST_UNCHECKED, false, 0})},
     "0", "0", "0", "0"},
};

class WriteTest : public DialogFileTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, OkWritesTheChoices) {
    const WriteCase& c = GetParam();
    PutControlIni(c.file);
    OpenDialog dialog;
    ASSERT_NE(dialog.hwnd(), nullptr);
    for (size_t index = 0; index < c.steps.size(); ++index) {
        const Step& step = c.steps[index];
        SCOPED_TRACE(testing::Message() << "after step " << index + 1);
        if (step.text != nullptr) {
            dialog.SetText(step.id, step.text);
        } else {
            dialog.Click(step.id);
        }
        if (step.after) {
            EXPECT_EQ(dialog.Check(kPasswordBox), step.after->mark);
            EXPECT_EQ(dialog.Enabled(kSetPassword), step.after->setPasswordEnabled);
            EXPECT_EQ(SaverSettings.PWProtected, step.after->held);
        }
    }
    // The file must change only when OK is pressed.
    ASSERT_EQ(ReadControlIni(), c.file);
    dialog.Click(kOk);
    EXPECT_FALSE(IsWindowVisible(dialog.hwnd())) << "OK did not end the dialog";

    const std::optional<std::string> written = ReadControlIni();
    ASSERT_TRUE(written.has_value()) << "OK wrote no file";
    if (!c.file) {
        // Into a new file the lines go in the order they are written.
        EXPECT_EQ(*written, SectionS({std::string("MaxPixels=") + c.maxPixels,
                                      std::string("Double=") + c.twoImages,
                                      std::string("PWProtected=") + c.password,
                                      std::string("ImageType=") + c.imageType}));
    } else {
        const std::map<std::string, std::string> expected = {
            {"MaxPixels", c.maxPixels},
            {"Double", c.twoImages},
            {"PWProtected", c.password},
            {"ImageType", c.imageType}};
        EXPECT_EQ(SectionValues(*written, "S"), expected) << *written;
    }
}

INSTANTIATE_TEST_SUITE_P(Dialog, WriteTest, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only clicks are commands: the same controls' other notifications, which
// carry a code in the high word, change nothing.
TEST_F(DialogFileTest, OtherNotificationsDoNothing) {
    const std::string file = SectionS({"PWProtected=1"});
    PutControlIni(file);
    OpenDialog dialog;
    ASSERT_NE(dialog.hwnd(), nullptr);
    for (const int id : {kOk, kCancel, kPasswordBox, kSetPassword}) {
        for (const WORD code : {BN_DOUBLECLICKED, BN_SETFOCUS, BN_KILLFOCUS}) {
            SendMessageA(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(id, code),
                         reinterpret_cast<LPARAM>(dialog.Item(id)));
        }
    }
    EXPECT_TRUE(IsWindowVisible(dialog.hwnd())) << "the dialog ended";
    EXPECT_EQ(dialog.Check(kPasswordBox), UINT{BST_CHECKED});
    EXPECT_TRUE(dialog.Enabled(kSetPassword));
    EXPECT_EQ(SaverSettings.PWProtected, 1);
    EXPECT_EQ(ReadControlIni(), std::optional(file));
}

}  // namespace
}  // namespace dialog_test
