// OK when control.ini cannot be written: the user is told, in a message box
// of the dialog's, that the settings were not saved and where they should
// have gone; the dialog then ends as OK always ends it. The file cannot be
// written because a folder of that name stands in its place (the tests run
// as root, whom a read-only file does not stop).
#include <gtest/gtest.h>

#include "dialog_harness.h"

namespace dialog_test {
namespace {

class UnsavedTest : public testing::Test {
protected:
    void SetUp() override {
        TakeModuleAsSaver();
        PutControlIni(std::nullopt);
        ASSERT_TRUE(CreateDirectoryA(ControlIniPath().c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override {
        RemoveDirectoryA(ControlIniPath().c_str());
        PutControlIni(std::nullopt);
    }
};

TEST_F(UnsavedTest, OkSaysTheSettingsWereNotSavedAndWhere) {
    const ModalRun run = RunDialogBox([](User& u) {
        u.ClickOn(kRectangles);
        u.ClickOn(kOk);
        u.AnswerBox();
    });
    for (const std::string& failure : run.failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(run.ended) << "the dialog did not end";
    EXPECT_EQ(run.result, 1) << "OK's result";
    ASSERT_EQ(run.boxes.size(), 1u) << "message boxes answered";
    const BoxSeen& box = run.boxes[0];
    const std::vector<std::string> texts = {"The settings could not be saved to " + ControlIniPath() + "."};
    EXPECT_EQ(box.caption, "Quorl") << Describe(box);
    EXPECT_EQ(box.texts, texts) << Describe(box);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"}) << Describe(box);
    EXPECT_TRUE(box.icon) << Describe(box);
    EXPECT_EQ(run.boxesCreated, 1);
}

// The same dialog with a file it can write shows no box.
TEST(SavedTest, OkShowsNoBox) {
    TakeModuleAsSaver();
    PutControlIni(std::nullopt);
    const ModalRun run = RunDialogBox([](User& u) { u.ClickFinal(kOk); });
    for (const std::string& failure : run.failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.boxesCreated, 0);
    EXPECT_TRUE(ReadControlIni().has_value()) << "OK wrote no control.ini";
    PutControlIni(std::nullopt);
}

}  // namespace
}  // namespace dialog_test
