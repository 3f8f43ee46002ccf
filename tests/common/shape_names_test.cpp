// The shapes' names and labels are written once, in common/options'
// kShapeNames, which every command line, quorl-render and the page's
// module read, in its order. xscreensaver's settings dialog (x11/quorl.xml)
// is a file the daemon reads and cannot ask the table: here it is held to
// it, name, label, option and order. (The table's order against the Windows
// dialog's template is tests/web/test_settings.py's, through the page's
// panel, which the table builds; that each name draws the shape its number
// draws, tests/common/test_help.py's, through quorl-render.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/options.h"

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

TEST(ShapeNames, TheSettingsDialogOffersEachShapeByTheTablesNameAndLabelInItsOrder) {
    Offered expected;
    for (const ShapeName& named : kShapeNames) {
        // The hack's default shape needs no option.
        expected.emplace_back(named.name, named.label,
                              named.shape == PictureOptions{}.settings.shape ? "" : std::string("--shape ") + named.name);
    }
    EXPECT_EQ(DialogShapes(QUORL_SETTINGS_XML), expected) << QUORL_SETTINGS_XML;
}

}  // namespace
