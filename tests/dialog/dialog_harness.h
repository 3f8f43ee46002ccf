// What the dialog tests share: the module set up as the layer's WinMain sets
// it up, the prefix's real control.ini, the dialog opened modeless to be
// looked at or run modally by the layer while another thread plays the
// user, real input through SendInput, and the program's message boxes.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/win32/support/wine_support.h"

namespace dialog_test {

constexpr int kConfigDialogId = 2003;
// The controls, by identifier.
enum : int {
    kOk = 1,
    kCancel = 2,
    kPasswordBox = 108,
    kSetPassword = 109,
    kLines = 1000,
    kEllipses = 1001,
    kCircles = 1002,
    kRectangles = 1003,
    kMaxSize = 1004,
    kTwoImages = 1005,
    kHelp = 1006,
};

// The module set up as WinMain would, and the prefix's real control.ini.
using quorl_test::ControlIniPath;
using quorl_test::PutControlIni;
using quorl_test::ReadControlIni;
using quorl_test::TakeModuleAsSaver;

// Each test starts and ends without a control.ini, in a module set up as
// the layer's WinMain would set it up.
class DialogFileTest : public testing::Test {
protected:
    void SetUp() override {
        TakeModuleAsSaver();
        PutControlIni(std::nullopt);
    }
    void TearDown() override { PutControlIni(std::nullopt); }
};

// "[S]\r\n" followed by each line and "\r\n": a file as Wine writes one.
std::string SectionS(const std::vector<std::string>& lines);
// The key=value lines of `section` in `bytes`, keys as written.
std::map<std::string, std::string> SectionValues(const std::string& bytes,
                                                 const std::string& section);

// ---- the dialog opened modeless, on this thread --------------------------

class OpenDialog {
public:
    OpenDialog();  // CreateDialogParamA of template 2003 with the real procedure
    ~OpenDialog();
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;
    HWND hwnd() const { return dialog_; }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    // Clicks a control through the button's own click handling.
    void Click(int id) const;
    void SetText(int id, const char* text) const;
    std::string Text(int id) const;
    UINT Check(int id) const;  // BM_GETCHECK
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }

private:
    HWND dialog_;
};

// The checked shape button, or 0 when none is.
int CheckedShape(HWND dialog);

// ---- message boxes ------------------------------------------------------

struct BoxSeen {
    std::string caption;
    std::vector<std::string> texts;    // visible static texts
    std::vector<std::string> buttons;  // visible buttons' texts
    bool icon = false;                 // a visible static showing an icon
};
// A visible top-level "#32770" window owned by `owner`, or null.
HWND FindBox(HWND owner);
BoxSeen ReadBox(HWND box);
// The one answer the program gives to Help and F1.
bool IsHelpBox(const BoxSeen& seen);
std::string Describe(const BoxSeen& seen);

// ---- real input ---------------------------------------------------------

void PressKeys(std::initializer_list<WORD> chord);  // all down, then up in reverse
void TypeText(const char* text);
void ClickAt(POINT screen);
// The centre of control `id` in screen coordinates.
POINT CentreOf(HWND dialog, int id);

// Polls `done` until it holds or `timeout_ms` have passed; the time only
// bounds the wait.
bool WaitUntil(const std::function<bool()>& done, DWORD timeout_ms = 10000);

// ---- the dialog run modally ----------------------------------------------

struct ModalRun;

// The user's side of a modal run, on its own thread.
class User {
public:
    HWND dialog() const { return dialog_; }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    void Fail(const std::string& what) const { failures_.push_back(what); }
    // The control that has the keyboard focus in the dialog's thread.
    HWND Focus() const;
    // Waits until the dialog's thread has taken all input sent before.
    void Settle(const std::string& after) const;
    void Press(std::initializer_list<WORD> chord) const;
    void Type(const char* text) const;
    void ClickOn(int id) const;
    // Input that ends the dialog: nothing is left behind to take it after.
    void PressFinal(std::initializer_list<WORD> chord) const { PressKeys(chord); }
    void ClickFinal(int id) const { ClickAt(CentreOf(dialog_, id)); }
    UINT Check(int id) const;  // BM_GETCHECK, sent across to the dialog's thread
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    // Waits for `done`; records `what` as a failure when it does not come.
    bool Await(const std::function<bool()>& done, const std::string& what) const;
    // Waits for a message box of the dialog, records it, presses its button.
    std::optional<BoxSeen> AnswerBox();

private:
    friend ModalRun RunModal(const std::function<void(User&)>& script,
                             const std::function<INT_PTR()>& runDialog);
    HWND dialog_ = nullptr;
    DWORD dialogThread_ = 0;
    mutable std::vector<std::string> failures_;
    std::vector<BoxSeen> boxes_;
};

struct ModalRun {
    std::vector<std::string> failures;  // what went wrong on the user's side
    std::vector<BoxSeen> boxes;         // boxes the user answered
    int boxesCreated = 0;               // message boxes made for the dialog
    bool ended = false;                 // the dialog ended as the user ended it
    INT_PTR result = -1;                // what the dialog's runner returned
};
// Runs the dialog modally on this thread through `runDialog` while `script`
// plays the user on another; afterwards waits for the dialog to end. A
// dialog that does not end is recorded and then cancelled, so nothing hangs.
ModalRun RunModal(const std::function<void(User&)>& script,
                  const std::function<INT_PTR()>& runDialog);
// Through the layer's WinMain with "/c", which keeps EndDialog's value.
ModalRun RunConfiguration(const std::function<void(User&)>& script);
// Through DialogBoxParamA itself, which returns EndDialog's value.
ModalRun RunDialogBox(const std::function<void(User&)>& script);

}  // namespace dialog_test
