// The dialog run modally by the layer's own WinMain with "/c", driven with
// real keys and mouse clicks from another thread: the dialog manager's key
// handling, Help and F1 through the layer's hook, and closing the window;
// and run by DialogBoxParamA itself, for the value EndDialog hands back.
#include <gtest/gtest.h>

#include "dialog_harness.h"
#include "windows/shell/saver_window.h"
#include "windows/saverlib/screensaver.h"

namespace dialog_test {
namespace {

// What a file with these choices looks like when OK writes it into a new
// control.ini.
std::string Written(const char* maxPixels, const char* twoImages, const char* password,
                    const char* imageType) {
    return SectionS({std::string("MaxPixels=") + maxPixels, std::string("Double=") + twoImages,
                     std::string("PWProtected=") + password,
                     std::string("ImageType=") + imageType});
}

// A file the profile functions would not write this way: any write at all
// would change its bytes.
const std::string kHandWritten =
    "; settings kept by hand\r\n[S]\r\nImageType = 1\r\nmaxpixels=40\r\n\r\n[Other]\r\nKey=x\r\n";

struct ModalCase {
    const char* name;
    std::optional<std::string> file;
    std::function<void(User&)> script;
    std::optional<std::string> after;  // the file afterwards; nothing: as it was
    int boxes;                         // message boxes the user answers
    bool paletteReleased;
};

std::ostream& operator<<(std::ostream& out, const ModalCase& c) { return out << c.name; }

void FocusBy(User& user, std::initializer_list<WORD> keys, int id, const char* where) {
    user.Press(keys);
    user.Await([&] { return user.Focus() == user.Item(id); }, std::string("the focus on ") + where);
}

void AnswerHelp(User& user) {
    if (const std::optional<BoxSeen> seen = user.AnswerBox(); seen && !IsHelpBox(*seen)) {
        user.Fail("not the help box: " + Describe(*seen));
    }
}

const ModalCase kModalCases[] = {
    // Keys through the dialog manager.
    {"EnterPressesOk", std::nullopt,
     [](User& u) {
         if (u.Focus() != u.Item(kOk)) u.Fail("OK did not have the focus at the start");
         u.PressFinal({VK_RETURN});
     },
     Written("0", "0", "0", "0"), 0, false},
    {"EscapePressesCancel", std::nullopt, [](User& u) { u.PressFinal({VK_ESCAPE}); }, std::nullopt,
     0, false},
    {"EscapeKeepsTheBytes", kHandWritten,
     [](User& u) {
         u.ClickOn(kRectangles);
         u.ClickOn(kTwoImages);
         u.PressFinal({VK_ESCAPE});
     },
     std::nullopt, 0, false},
    {"EnterOnCancel", std::nullopt,
     [](User& u) {
         FocusBy(u, {VK_TAB}, kCancel, "Cancel");
         u.PressFinal({VK_RETURN});
     },
     std::nullopt, 0, false},
    // Tabbing into the edit box selects its text, so typing replaces it.
    {"EnterInMaxSize", std::nullopt,
     [](User& u) {
         // The checked shape button is a tab stop too.
         for (int i = 0; i < 4; ++i) u.Press({VK_TAB});
         u.Await([&] { return u.Focus() == u.Item(kMaxSize); }, "the focus on Max size");
         u.Type("-50");
         u.PressFinal({VK_RETURN});
     },
     Written("4294967246", "0", "0", "0"), 0, false},
    {"EnterOnPasswordBox", std::nullopt,
     [](User& u) {
         FocusBy(u, {VK_TAB}, kCancel, "Cancel");
         FocusBy(u, {VK_TAB}, kPasswordBox, "the password box");
         u.Press({VK_SPACE});
         if (u.Check(kPasswordBox) != BST_CHECKED || !u.Enabled(kSetPassword)) {
             u.Fail("Space did not check the password box");
         }
         u.PressFinal({VK_RETURN});
     },
     Written("0", "0", "1", "0"), 0, false},
    {"EscapeInMaxSize", std::nullopt,
     [](User& u) {
         u.ClickOn(kMaxSize);
         u.Type("7");
         u.PressFinal({VK_ESCAPE});
     },
     std::nullopt, 0, false},

    // A person with a mouse.
    {"MouseChoosesAndOks", std::nullopt,
     [](User& u) {
         u.ClickOn(kRectangles);
         u.ClickOn(kTwoImages);
         if (u.Check(kRectangles) != BST_CHECKED || u.Check(kLines) != BST_UNCHECKED) {
             u.Fail("the click did not move the shape to Rectangles");
         }
         u.ClickOn(kMaxSize);
         u.Press({VK_END});
         u.Press({VK_BACK});
         u.Type("12");
         u.ClickFinal(kOk);
     },
     Written("12", "1", "0", "3"), 0, false},
    {"MouseCancels", kHandWritten,
     [](User& u) {
         u.ClickOn(kLines);
         u.ClickOn(kPasswordBox);
         u.ClickFinal(kCancel);
     },
     std::nullopt, 0, false},
    // A disabled button takes no clicks; once enabled it turns itself off
    // and leaves the box's mark.
    {"MouseOnPasswordButtons", std::nullopt,
     [](User& u) {
         u.ClickOn(kSetPassword);
         if (u.Check(kPasswordBox) != BST_UNCHECKED || u.Enabled(kSetPassword)) {
             u.Fail("the disabled button answered a click");
         }
         u.ClickOn(kPasswordBox);
         if (u.Check(kPasswordBox) != BST_CHECKED || !u.Enabled(kSetPassword)) {
             u.Fail("the box did not turn the password on");
         }
         u.ClickOn(kSetPassword);
         if (u.Check(kPasswordBox) != BST_CHECKED || u.Enabled(kSetPassword)) {
             u.Fail("the button did not turn itself off, leaving the mark");
         }
         u.ClickFinal(kOk);
     },
     Written("0", "0", "1", "0"), 0, false},

    // Closing the window: the palette goes, then the dialog manager turns
    // the close into Cancel.
    {"CloseMessage", kHandWritten, [](User& u) { PostMessageA(u.dialog(), WM_CLOSE, 0, 0); },
     std::nullopt, 0, true},
    {"AltF4", std::nullopt, [](User& u) { u.PressFinal({VK_MENU, VK_F4}); }, std::nullopt, 0, true},

    // Help, and F1 anywhere: one box each time, and the dialog carries on.
    {"HelpButtonClicked", std::nullopt,
     [](User& u) {
         u.ClickOn(kHelp);
         AnswerHelp(u);
         u.PressFinal({VK_ESCAPE});
     },
     std::nullopt, 1, false},
    {"EnterOnHelp", std::nullopt,
     [](User& u) {
         FocusBy(u, {VK_SHIFT, VK_TAB}, kHelp, "Help");
         PressKeys({VK_RETURN});
         AnswerHelp(u);
         u.PressFinal({VK_ESCAPE});
     },
     std::nullopt, 1, false},
    {"HelpThenOk", std::nullopt,
     [](User& u) {
         u.ClickOn(kHelp);
         AnswerHelp(u);
         u.ClickOn(kCircles);
         u.ClickFinal(kOk);
     },
     Written("0", "0", "0", "1"), 1, false},
    {"F1OnOk", std::nullopt,
     [](User& u) {
         PressKeys({VK_F1});
         AnswerHelp(u);
         u.PressFinal({VK_ESCAPE});
     },
     std::nullopt, 1, false},
    {"F1InMaxSize", std::nullopt,
     [](User& u) {
         u.ClickOn(kMaxSize);
         PressKeys({VK_F1});
         AnswerHelp(u);
         u.PressFinal({VK_ESCAPE});
     },
     std::nullopt, 1, false},
    {"F1OnPasswordBoxTwice", std::nullopt,
     [](User& u) {
         FocusBy(u, {VK_TAB}, kCancel, "Cancel");
         FocusBy(u, {VK_TAB}, kPasswordBox, "the password box");
         PressKeys({VK_F1});
         AnswerHelp(u);
         PressKeys({VK_F1});
         AnswerHelp(u);
         u.PressFinal({VK_ESCAPE});
     },
     std::nullopt, 2, false},
};

class ModalTest : public testing::TestWithParam<ModalCase> {
protected:
    void SetUp() override {
        TakeModuleAsSaver();
        PutControlIni(std::nullopt);
        // The palette a saver would hold, so that releasing it shows.
        LOGPALETTE palette = {0x300, 1, {{0, 0, 0, 0}}};
        held_ = CreatePalette(&palette);
        SaverPattern.currentPalette = held_;
    }
    void TearDown() override {
        if (GetObjectType(held_) != 0) DeleteObject(held_);
        SaverPattern.currentPalette = nullptr;
        PutControlIni(std::nullopt);
    }
    HPALETTE held_ = nullptr;
};

TEST_P(ModalTest, RunsAsTheUserDrivesIt) {
    const ModalCase& c = GetParam();
    PutControlIni(c.file);
    const ModalRun run = RunConfiguration(c.script);
    for (const std::string& failure : run.failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(run.ended) << "the dialog did not end as the user ended it";
    EXPECT_EQ(run.boxesCreated, c.boxes) << "message boxes shown";
    EXPECT_EQ(static_cast<int>(run.boxes.size()), c.boxes) << "message boxes answered";
    EXPECT_EQ(ReadControlIni(), c.after ? c.after : c.file);
    EXPECT_EQ(GetObjectType(held_) == 0, c.paletteReleased) << "the ramp palette's release";
}

INSTANTIATE_TEST_SUITE_P(Dialog, ModalTest, testing::ValuesIn(kModalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What EndDialog hands back, seen through DialogBoxParamA itself: the layer
// drops it.
struct ResultCase {
    const char* name;
    std::function<void(User&)> script;
    INT_PTR result;
};

std::ostream& operator<<(std::ostream& out, const ResultCase& c) { return out << c.name; }

const ResultCase kResultCases[] = {
    {"Enter", [](User& u) { u.PressFinal({VK_RETURN}); }, 1},
    {"ClickOk", [](User& u) { u.ClickFinal(kOk); }, 1},
    {"Escape", [](User& u) { u.PressFinal({VK_ESCAPE}); }, 0},
    {"ClickCancel", [](User& u) { u.ClickFinal(kCancel); }, 0},
    {"CloseMessage", [](User& u) { PostMessageA(u.dialog(), WM_CLOSE, 0, 0); }, 0},
};

class ResultTest : public testing::TestWithParam<ResultCase> {
protected:
    void SetUp() override {
        TakeModuleAsSaver();
        PutControlIni(std::nullopt);
    }
    void TearDown() override { PutControlIni(std::nullopt); }
};

TEST_P(ResultTest, EndsWithTheButtonsValue) {
    const ModalRun run = RunDialogBox(GetParam().script);
    for (const std::string& failure : run.failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Dialog, ResultTest, testing::ValuesIn(kResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A HelpMessage of 0, as when string 1007 is missing or its registration
// failed, names no message: WM_NULL must not ask for help. Help still does.
TEST(HelpWithoutHelpMessage, NullMessageShowsNothing) {
    TakeModuleAsSaver();
    PutControlIni(std::nullopt);
    HelpMessage = 0;
    const ModalRun run = RunDialogBox([](User& u) {
        PostMessageA(u.dialog(), WM_NULL, 0, 0);
        // Posted messages come off the queue before input: once the marker
        // key is taken, WM_NULL has been answered.
        u.Settle("WM_NULL");
        if (FindBox(u.dialog()) != nullptr) u.Fail("WM_NULL showed a message box");
        u.ClickOn(kHelp);
        AnswerHelp(u);
        u.PressFinal({VK_ESCAPE});
    });
    TakeModuleAsSaver();
    PutControlIni(std::nullopt);
    for (const std::string& failure : run.failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.boxesCreated, 1) << "message boxes shown";
    EXPECT_EQ(run.boxes.size(), 1u) << "message boxes answered";
}

}  // namespace
}  // namespace dialog_test
