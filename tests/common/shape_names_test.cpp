// The shapes' names and labels are written once, in common/options'
// kShapeNames, which every command line, quorl-render and the page's
// module read, in its order. That order is the Windows settings dialog's
// (its template, windows/resources/quorl.rc, top to bottom), and each name
// is the engine's shape of that name. xscreensaver's settings dialog
// (x11/quorl.xml) is a file the daemon reads and cannot ask the table: here
// it is held to it. (Its order against the template is also
// tests/x11/documents_test.py's; the help texts', tests/common/help_test.py's.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/options.h"
#include "engine/saver_settings.h"

namespace {

std::string FileText(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value of the attribute `name` in an element's text, or "" without it.
std::string Attribute(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return element.substr(start, element.find('"', start) - start);
}

// Each shape a dialog offers, in its order: its name, its label and the
// arguments its choice adds.
using Offered = std::vector<std::tuple<std::string, std::string, std::string>>;

// The options of the dialog's <select id="shape">: elements that close
// themselves, their attributes in double quotes after a space.
Offered DialogShapes(const char* path) {
    const std::string xml = FileText(path);
    const size_t select = xml.find("<select id=\"shape\">"), selectEnd = xml.find("</select>", select);
    Offered offered;
    for (size_t at = xml.find("<option ", select); at < selectEnd; at = xml.find("<option ", at + 1)) {
        const std::string element = xml.substr(at, xml.find("/>", at) - at);
        offered.emplace_back(Attribute(element, "id"), Attribute(element, "_label"), Attribute(element, "arg-set"));
    }
    return offered;
}

// The labels of the Windows dialog's radio buttons, top to bottom: by the
// y of each line's rectangle, after its style
// (CONTROL "Label", IDC_..., "Button", BS_AUTORADIOBUTTON | ..., x, y, w, h).
std::vector<std::string> WindowsDialogShapes(const char* path) {
    std::ifstream rc(path);
    std::vector<std::pair<int, std::string>> found;
    for (std::string line; std::getline(rc, line);) {
        const size_t style = line.find("BS_AUTORADIOBUTTON"), open = line.find("CONTROL \"");
        if (style == std::string::npos || open == std::string::npos) continue;
        const size_t start = open + std::strlen("CONTROL \"");
        int x = 0, y = 0;
        EXPECT_EQ(std::sscanf(line.c_str() + line.find(',', style), ", %d, %d", &x, &y), 2) << line;
        found.emplace_back(y, line.substr(start, line.find('"', start) - start));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> labels;
    for (const auto& [y, label] : found) labels.push_back(label);
    return labels;
}

TEST(ShapeNames, TheTableIsInTheWindowsDialogsOrder) {
    std::vector<std::string> labels;
    for (const ShapeName& named : kShapeNames) labels.push_back(named.label);
    EXPECT_EQ(labels, WindowsDialogShapes(QUORL_DIALOG_RC)) << QUORL_DIALOG_RC;
}

TEST(ShapeNames, EachNameIsTheEnginesShapeOfThatName) {
    const std::pair<const char*, int8_t> engine[] = {
        {"lines", kLines}, {"circles", kCircles}, {"ellipses", kEllipses}, {"rectangles", kRectangles}};
    ASSERT_EQ(std::size(kShapeNames), std::size(engine));
    for (const auto& [name, shape] : engine) {
        const auto named = std::find_if(std::begin(kShapeNames), std::end(kShapeNames),
                                        [&](const ShapeName& n) { return std::string(n.name) == name; });
        ASSERT_NE(named, std::end(kShapeNames)) << name;
        EXPECT_EQ(named->shape, shape) << name;
        int8_t parsed = -1;
        EXPECT_TRUE(ParseShape(name, &parsed));
        EXPECT_EQ(parsed, shape) << name;
    }
}

TEST(ShapeNames, TheSettingsDialogOffersEachShapeByTheTablesNameAndLabelInItsOrder) {
    Offered expected;
    for (const ShapeName& named : kShapeNames) {
        // The hack's default shape needs no option.
        expected.emplace_back(named.name, named.label,
                              named.shape == HackOptions{}.shape ? "" : std::string("--shape ") + named.name);
    }
    EXPECT_EQ(DialogShapes(QUORL_SETTINGS_XML), expected) << QUORL_SETTINGS_XML;
}

}  // namespace
