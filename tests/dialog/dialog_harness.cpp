/*
 * Drives the configuration dialog from test code and gathers what it did. OpenDialog opens it
 * modeless and works its controls with messages from the same thread. RunModal leaves the calling
 * thread to run the dialog's own modal loop while a second thread, holding a User, finds the
 * window, sends real keys and clicks, and answers message boxes. Two hooks on the dialog's thread
 * report back through shared atomic counters, which is how Settle learns that input was handled.
 * Those counters and the system's input queue belong to the whole process or desktop, so runs must
 * follow one another, not overlap.
 */
#include "dialog_harness.h"

#include <cstdio>
#include <thread>

#include "windows/saverlib/screensaver.h"

namespace dialog_test {

namespace {

std::string Narrow(const WCHAR* text) {
    char narrow[512];
    // With -1 as the length, the count returned includes the closing null: "OK" gives 3, and the
    // string keeps 2. Text that does not fit in 512 bytes makes the call return 0, which ends up
    // as an empty string.
    const int length =
        WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    return length > 0 ? std::string(narrow, length - 1) : std::string();
}

// A window's own text, read without sending it a message, so that it is safe
// whatever its thread is doing.
std::string StoredText(HWND window) {
    WCHAR text[512] = {};
    InternalGetWindowText(window, text, 512);
    return Narrow(text);
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Message boxes share the class "#32770" with the dialog, so the caption is what tells the two
// apart.
bool IsConfigDialog(HWND window) {
    return window != nullptr && ClassOf(window) == "#32770" && StoredText(window) == "Slider";
}

}  // namespace

std::string SectionS(const std::vector<std::string>& lines) {
    std::string bytes = "[S]\r\n";
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// Reads INI text into key and value pairs of one section: "[S]\r\nDouble=1\r\n" with section "S"
// gives Double -> "1". Section names and keys must match exactly, case and spaces included. A
// repeated key keeps its last value, and a section that appears twice is merged.
std::map<std::string, std::string> SectionValues(const std::string& bytes,
                                                 const std::string& section) {
    std::map<std::string, std::string> values;
    bool inside = false;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        // A last line without a newline still counts: it runs to the end of the bytes, and at then
        // lies one past the size, which ends the loop.
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + section + "]";
        } else if (inside) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                // Only the first equals sign divides the line, so "A=b=c" gives A the value "b=c".
                values[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
    }
    return values;
}

// ---- the dialog opened modeless -----------------------------------------

OpenDialog::OpenDialog()
    : dialog_(CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kConfigDialogId),
                                 nullptr, ScreenSaverConfigureDialog, 0)) {}

OpenDialog::~OpenDialog() {
    // The handle is null when the dialog could not be created, and then there is nothing to
    // destroy.
    if (dialog_ != nullptr) DestroyWindow(dialog_);
}

void OpenDialog::Click(int id) const { SendMessageA(Item(id), BM_CLICK, 0, 0); }

void OpenDialog::SetText(int id, const char* text) const { SetDlgItemTextA(dialog_, id, text); }

std::string OpenDialog::Text(int id) const {
    char text[256] = {};
    GetDlgItemTextA(dialog_, id, text, sizeof text);
    return text;
}

UINT OpenDialog::Check(int id) const {
    return static_cast<UINT>(SendDlgItemMessageA(dialog_, id, BM_GETCHECK, 0, 0));
}

// Returns the control id of the one checked shape button, 0 when none is checked, or -1 when
// several are. Once -1 is reached a third checked button leaves it at -1, since only 0 lets an id
// in.
int CheckedShape(HWND dialog) {
    int checked = 0;
    for (const int id : {kLines, kEllipses, kCircles, kRectangles}) {
        if (SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) != BST_UNCHECKED) {
            // Two checked buttons in one group are a fault of their own.
            checked = checked == 0 ? id : -1;
        }
    }
    return checked;
}

// ---- message boxes ------------------------------------------------------

namespace {

struct BoxSearch {
    HWND owner, found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    // A box counts only once it is visible, so a caller polling for it does not read one still
    // being built. Returning FALSE ends the enumeration at the first match.
    if (GetWindow(window, GW_OWNER) == search->owner && IsWindowVisible(window) &&
        ClassOf(window) == "#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK NoteBoxChild(HWND child, LPARAM parameter) {
    auto* seen = reinterpret_cast<BoxSeen*>(parameter);
    if (!IsWindowVisible(child)) return TRUE;
    const std::string kind = ClassOf(child);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (kind == "Button") {
        seen->buttons.push_back(StoredText(child));
    } else if (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
        // Unlike the window texts, the icon is asked for by a message, so from another thread this
        // waits until the box's thread answers.
        if (SendMessageA(child, STM_GETICON, 0, 0) != 0) seen->icon = true;
    } else if (kind == "Static" && !StoredText(child).empty()) {
        seen->texts.push_back(StoredText(child));
    }
    return TRUE;
}

}  // namespace

HWND FindBox(HWND owner) {
    BoxSearch search = {owner, nullptr};
    EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BoxSeen ReadBox(HWND box) {
    BoxSeen seen;
    seen.caption = StoredText(box);
    EnumChildWindows(box, NoteBoxChild, reinterpret_cast<LPARAM>(&seen));
    return seen;
}

// The lists are compared whole, so one extra text or button makes the match fail as surely as a
// wrong one.
bool IsHelpBox(const BoxSeen& seen) {
    return seen.caption == "Quorl" &&
           seen.texts == std::vector<std::string>{"Insert your call to WinHelp() here."} &&
           seen.buttons == std::vector<std::string>{"OK"} && !seen.icon;
}

std::string Describe(const BoxSeen& seen) {
    std::string text = "box \"" + seen.caption + "\", texts:";
    for (const std::string& t : seen.texts) text += " \"" + t + "\"";
    text += ", buttons:";
    for (const std::string& b : seen.buttons) text += " \"" + b + "\"";
    return text + (seen.icon ? ", with an icon" : ", no icon");
}

// ---- real input ---------------------------------------------------------

namespace {

INPUT KeyInput(WORD vk, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

// Keys go down in the order given and come up in reverse: {VK_SHIFT, 'A'} becomes Shift down, A
// down, A up, Shift up. They go in one SendInput call so that no other input can fall between
// them.
void PressKeys(std::initializer_list<WORD> chord) {
    std::vector<INPUT> inputs;
    for (const WORD vk : chord) inputs.push_back(KeyInput(vk, false));
    for (auto vk = std::rbegin(chord); vk != std::rend(chord); ++vk) {
        inputs.push_back(KeyInput(*vk, true));
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void TypeText(const char* text) {
    for (; *text != '\0'; ++text) {
        const SHORT scan = VkKeyScanA(*text);
        const WORD vk = LOBYTE(scan);
        // The high byte of the scan result holds the shift state, with bit 0 for Shift. Only that
        // bit is acted on, so the text must consist of characters typed plain or with Shift.
        if (HIBYTE(scan) & 1) {
            PressKeys({VK_SHIFT, vk});
        } else {
            PressKeys({vk});
        }
    }
}

void ClickAt(POINT screen) {
    // The position rides on each event, so no pointer motion Wine reads
    // from X in between can move the click elsewhere. Wine scales absolute
    // positions as (d * size) >> 16.
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    const DWORD flags[3] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    for (int i = 0; i < 3; ++i) {
        inputs[i].type = INPUT_MOUSE;
        // Rounds up so that the scaling back, which rounds down, lands on the same pixel. For x =
        // 1 on a screen 800 wide this gives 82, and 82 * 800 >> 16 is 1; rounding down would give
        // 81 and so pixel 0. The product fits a LONG for coordinates below 32768.
        inputs[i].mi.dx = (screen.x * 65536 + width - 1) / width;
        inputs[i].mi.dy = (screen.y * 65536 + height - 1) / height;
        inputs[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags[i];
    }
    SendInput(3, inputs, sizeof(INPUT));
}

POINT CentreOf(HWND dialog, int id) {
    RECT rect;
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Polls every 10 ms and asks once more at the deadline, so a condition met during the last sleep
// still counts. The unsigned difference stays right when the tick count wraps to 0 in between.
bool WaitUntil(const std::function<bool()>& done, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeout_ms) return done();
        Sleep(10);
    }
    return true;
}

// ---- the modal run ------------------------------------------------------

namespace {

// F24 is on no keyboard here and nothing in the dialog answers it: once the
// dialog's thread takes it from its queue, all input sent before it has been
// handled.
constexpr WORD kMarkerKey = VK_F24;

// Written on one thread and read on another, hence atomic. The marker counts run on from one run
// to the next, while boxesCreated starts at 0 in each run.
std::atomic<int> markersSent{0}, markersSeen{0}, boxesCreated{0};

LRESULT CALLBACK SeeMarkers(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    // With the focus nowhere, as after a focused button disables itself,
    // keys come to the active window as system keys.
    if (code == HC_ACTION && wParam == PM_REMOVE &&
        (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN) &&
        message->wParam == kMarkerKey) {
        // Only messages being removed are counted: a peek that leaves the key in the queue would
        // otherwise count the same marker twice.
        ++markersSeen;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Counts boxes at their creation, before they are shown, so one that closes too quickly for
// FindBox to see is still counted.
LRESULT CALLBACK CountBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
        if (ClassOf(reinterpret_cast<HWND>(wParam)) == "#32770" &&
            IsConfigDialog(create->lpcs->hwndParent)) {
            ++boxesCreated;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK MatchConfigDialog(HWND window, LPARAM parameter) {
    if (!IsConfigDialog(window)) return TRUE;
    *reinterpret_cast<HWND*>(parameter) = window;
    return FALSE;
}

// Looks only among the given thread's windows, so a like-named dialog of another process is not
// taken for this one.
HWND FindConfigDialog(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(thread, MatchConfigDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The last key-ups and clicks of a run that ended the dialog stay queued for
// this thread; they must not reach the next dialog.
void DropLeftoverInput() {
    MSG message;
    while (PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {}
    while (PeekMessageA(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {}
}

}  // namespace


// GetFocus knows only the calling thread's focus, so the dialog's thread is asked about by its id.
// The zeroed structure makes a failed call return null.
HWND User::Focus() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(dialogThread_, &info);
    return info.hwndFocus;
}

// Input is handled in order, so when the count reaches this marker's number everything sent before
// it has been taken. This needs a thread that goes on taking messages: after input that ends the
// dialog, the marker may never be taken and the wait runs to its timeout.
void User::Settle(const std::string& after) const {
    const int marker = ++markersSent;
    PressKeys({kMarkerKey});
    if (!WaitUntil([&] { return markersSeen >= marker; })) {
        Fail("the dialog's thread took no input after " + after);
    }
}

void User::Press(std::initializer_list<WORD> chord) const {
    PressKeys(chord);
    std::string keys = "keys";
    for (const WORD vk : chord) keys += " " + std::to_string(vk);
    Settle(keys);
}

void User::Type(const char* text) const {
    TypeText(text);
    Settle(std::string("typing \"") + text + "\"");
}

// Clicks with the real mouse at the control's centre, so the control must be on screen and
// uncovered, whereas OpenDialog::Click sends its message whatever lies on top.
void User::ClickOn(int id) const {
    ClickAt(CentreOf(dialog_, id));
    Settle("a click on " + std::to_string(id));
}

UINT User::Check(int id) const {
    return static_cast<UINT>(SendMessageA(Item(id), BM_GETCHECK, 0, 0));
}

bool User::Await(const std::function<bool()>& done, const std::string& what) const {
    if (WaitUntil(done)) return true;
    Fail("timed out waiting for " + what);
    return false;
}

// Waits for a box owned by the dialog, reads it while it still exists, then presses its first
// button and waits for it to go. Returns nullopt when no box comes.
std::optional<BoxSeen> User::AnswerBox() {
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = FindBox(dialog_)) != nullptr; })) {
        Fail("no message box came");
        return std::nullopt;
    }
    const BoxSeen seen = ReadBox(box);
    boxes_.push_back(seen);
    HWND button = FindWindowExA(box, nullptr, "Button", nullptr);
    SendMessageA(button, BM_CLICK, 0, 0);
    if (!WaitUntil([&] { return !IsWindow(box); })) Fail("the message box did not close");
    return seen;
}

// The dialog runs on the calling thread, because the hooks are set for that thread and the search
// for the dialog covers only its windows. The script runs on the second thread, as the modal loop
// does not return until the dialog ends.
ModalRun RunModal(const std::function<void(User&)>& script,
                  const std::function<INT_PTR()>& runDialog) {
    DropLeftoverInput();
    ModalRun run;
    boxesCreated = 0;
    const DWORD thread = GetCurrentThreadId();
    const HHOOK messages = SetWindowsHookExA(WH_GETMESSAGE, SeeMarkers, nullptr, thread);
    const HHOOK windows = SetWindowsHookExA(WH_CBT, CountBoxes, nullptr, thread);
    std::atomic<bool> returned{false};

    std::thread person([&] {
        User user;
        user.dialogThread_ = thread;
        // The wait also ends when runDialog has already returned, so a dialog that never opened is
        // reported at once; the null handle tells that case apart.
        if (!WaitUntil([&] {
                user.dialog_ = FindConfigDialog(thread);
                return returned || (user.dialog_ != nullptr && IsWindowVisible(user.dialog_));
            }) ||
            user.dialog_ == nullptr) {
            run.failures.push_back("the dialog did not appear");
            return;
        }
        // Input goes to the foreground window's thread.
        if (!WaitUntil([&] { return GetForegroundWindow() == user.dialog_; })) {
            user.Fail("the dialog did not come to the foreground");
        }
        script(user);
        run.ended = WaitUntil([&] { return returned || !IsWindow(user.dialog_); });
        if (!run.ended) {
            user.Fail("the dialog did not end");
            // The dialog must be closed by force here, or runDialog would never return and the
            // test would hang. Any open box is answered first, since its own loop runs inside the
            // dialog's. The cancel command is posted, not sent, so this thread does not block on
            // the dialog's.
            for (int attempt = 0; attempt < 5 && !returned; ++attempt) {
                if (HWND box = FindBox(user.dialog_)) {
                    SendMessageA(FindWindowExA(box, nullptr, "Button", nullptr), BM_CLICK, 0, 0);
                }
                PostMessageA(user.dialog_, WM_COMMAND, IDCANCEL, 0);
                WaitUntil([&] { return returned || !IsWindow(user.dialog_); }, 2000);
            }
        }
        // The User lives only as long as this thread, so its findings are copied out here; the
        // caller reads them after the join.
        run.failures.insert(run.failures.end(), user.failures_.begin(), user.failures_.end());
        run.boxes = user.boxes_;
    });

    run.result = runDialog();
    // Set before the join, because the other thread's waits watch it and would otherwise run on to
    // their timeouts.
    returned = true;
    person.join();
    // The hooks are still in place, so a marker key removed here is counted too and the two marker
    // counts stay level for the next run.
    DropLeftoverInput();
    UnhookWindowsHookEx(windows);
    UnhookWindowsHookEx(messages);
    run.boxesCreated = boxesCreated;
    return run;
}

// Goes through the program's own entry point with "/c", so the result is WinMain's return value.
ModalRun RunConfiguration(const std::function<void(User&)>& script) {
    return RunModal(script, [] {
        return static_cast<INT_PTR>(
            WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>("/c"), SW_SHOWNORMAL));
    });
}

// Opens the dialog directly, so the result is the value given to EndDialog: 1 after OK, 0 after
// Cancel.
ModalRun RunDialogBox(const std::function<void(User&)>& script) {
    return RunModal(script, [] {
        return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kConfigDialogId),
                               nullptr, ScreenSaverConfigureDialog, 0);
    });
}

}  // namespace dialog_test
