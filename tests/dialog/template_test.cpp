// Dialog 2003 as the dialog manager builds it from the module's template.
#include <gtest/gtest.h>

#include "dialog_harness.h"

namespace dialog_test {
namespace {

using TemplateTest = DialogFileTest;

std::string TextOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassName(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// A rectangle given as a position and a size, in dialog units or pixels.
struct Box {
    int x, y, cx, cy;
};
bool operator==(const Box& a, const Box& b) {
    return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.x << ", " << b.y << ") " << b.cx << "x" << b.cy;
}

// The dialog manager scales position and size each on its own, so the
// size in pixels is the scaled size, not the difference of scaled corners.
Box InPixels(HWND dialog, const Box& units) {
    RECT position = {units.x, units.y, units.cx, units.cy};
    MapDialogRect(dialog, &position);
    return {position.left, position.top, position.right, position.bottom};
}

Box PlaceInDialog(HWND dialog, HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

TEST_F(TemplateTest, DialogWindow) {
    OpenDialog dialog;
    ASSERT_NE(dialog.hwnd(), nullptr);
    EXPECT_EQ(TextOf(dialog.hwnd()), "Slider");
    EXPECT_EQ(ClassName(dialog.hwnd()), "#32770");

    const DWORD kinds = WS_POPUP | WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                        WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME;
    const DWORD style = static_cast<DWORD>(GetWindowLongA(dialog.hwnd(), GWL_STYLE));
    EXPECT_EQ(style & kinds, DWORD{WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME})
        << std::hex << "style 0x" << style;

    // The template places and sizes the client area; without an owner the
    // place is on the screen.
    const Box pixels = InPixels(dialog.hwnd(), {34, 32, 189, 117});
    POINT origin = {0, 0};
    ClientToScreen(dialog.hwnd(), &origin);
    RECT client;
    GetClientRect(dialog.hwnd(), &client);
    EXPECT_EQ((Box{origin.x, origin.y, client.right, client.bottom}), pixels);

    const HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog.hwnd(), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << "the template's font was not set";
    LOGFONTA described = {};
    GetObjectA(font, sizeof described, &described);
    EXPECT_STREQ(described.lfFaceName, "Helv");
    const HDC screen = GetDC(nullptr);
    EXPECT_EQ(described.lfHeight, -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
}

struct ControlRow {
    const char* kind;
    int id;
    const char* text;  // null: the dialog's state decides it, not the template
    DWORD style;
    Box units;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const ControlRow kControls[] = {
    {"Button", 1, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, {138, 6, 45, 16}},
    {"Button", 2, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, {138, 25, 45, 16}},
    {"Button", 0xFFFF, "Password Options", kChild | BS_GROUPBOX, {5, 83, 179, 30}},
    {"Button", 109, "&Set Password...", kChild | BS_PUSHBUTTON | WS_TABSTOP, {115, 92, 66, 16}},
    {"Button", 108, "&Password Protected", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, {9, 96, 78, 10}},
    {"Button", 1000, "Lines", kChild | BS_AUTORADIOBUTTON, {10, 17, 34, 10}},
    {"Button", 1001, "Ellipses", kChild | BS_AUTORADIOBUTTON, {10, 28, 34, 10}},
    {"Button", 1002, "Circles", kChild | BS_AUTORADIOBUTTON, {10, 39, 34, 10}},
    {"Button", 1003, "Rectangles", kChild | BS_AUTORADIOBUTTON, {10, 50, 50, 10}},
    {"Button", 0xFFFF, "", kChild | BS_GROUPBOX, {4, 11, 59, 55}},
    {"Static", 0xFFFF, "Max size", kChild | SS_LEFT | WS_GROUP, {75, 68, 30, 7}},
    {"Edit", 1004, nullptr, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
     {114, 65, 40, 12}},
    {"Button", 1005, "2 images", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, {10, 70, 45, 10}},
    {"Button", 1006, "Help", kChild | BS_PUSHBUTTON | WS_TABSTOP, {138, 45, 45, 16}},
};

// Z order is template order, and the order Tab walks.
TEST_F(TemplateTest, ControlsInTemplateOrder) {
    OpenDialog dialog;
    ASSERT_NE(dialog.hwnd(), nullptr);
    HWND control = GetWindow(dialog.hwnd(), GW_CHILD);
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(testing::Message()
                     << "control " << row.id << " \"" << (row.text ? row.text : "") << "\"");
        ASSERT_NE(control, nullptr) << "fewer controls than the template has";
        EXPECT_EQ(ClassName(control), row.kind);
        EXPECT_EQ(GetDlgCtrlID(control), row.id);
        if (row.text != nullptr) {
            EXPECT_EQ(TextOf(control), row.text);
        }
        // Enabled or not is the dialog's state, not the template's.
        DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & ~WS_DISABLED;
        // Wine gives an edit box's border as a client edge.
        if (GetWindowLongA(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) style |= WS_BORDER;
        DWORD expected = row.style;
        // A radio button is a tab stop exactly while it is checked.
        if ((row.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && std::string(row.kind) == "Button" &&
            SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            expected |= WS_TABSTOP;
        }
        EXPECT_EQ(style, expected) << std::hex << "style 0x" << style << ", template 0x"
                                   << row.style;
        EXPECT_EQ(PlaceInDialog(dialog.hwnd(), control), InPixels(dialog.hwnd(), row.units));
        control = GetWindow(control, GW_HWNDNEXT);
    }
    EXPECT_EQ(control, nullptr) << "more controls than the template has";
}

TEST_F(TemplateTest, OkIsDefaultAndHasTheFocus) {
    OpenDialog dialog;
    ASSERT_NE(dialog.hwnd(), nullptr);
    EXPECT_EQ(SendMessageA(dialog.hwnd(), DM_GETDEFID, 0, 0), MAKELRESULT(kOk, DC_HASDEFID));
    EXPECT_EQ(GetFocus(), dialog.Item(kOk));

    // The tab stops in order: "&Set Password..." is disabled without a
    // password and Tab passes over it; of the shapes, the checked one.
    ASSERT_FALSE(dialog.Enabled(kSetPassword));
    ASSERT_EQ(CheckedShape(dialog.hwnd()), kLines);
    std::vector<int> tabs;
    HWND stop = dialog.Item(kOk);
    do {
        tabs.push_back(GetDlgCtrlID(stop));
        stop = GetNextDlgTabItem(dialog.hwnd(), stop, FALSE);
    } while (stop != nullptr && stop != dialog.Item(kOk) && tabs.size() < 20);
    EXPECT_EQ(tabs,
              (std::vector<int>{kOk, kCancel, kPasswordBox, kLines, kMaxSize, kTwoImages, kHelp}));
}

}  // namespace
}  // namespace dialog_test
