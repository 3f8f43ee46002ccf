// The shapes' names and labels are written once, in common/options'
// kShapeNames, which every command line, quorl-render and the page's
// module read. xscreensaver's settings dialog (x11/quorl.xml) is a file
// the daemon reads and cannot ask the table: here it is held to it. (Its
// order, the Windows dialog's, is tests/x11/documents_test.py's.)
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "common/options.h"

namespace {

// Each shape's name: its label and the arguments its choice adds.
using Offered = std::map<std::string, std::pair<std::string, std::string>>;

// The value of the attribute `name` in an element's text, or "" without it.
std::string Attribute(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return element.substr(start, element.find('"', start) - start);
}

// The options of the dialog's <select id="shape">: elements that close
// themselves, their attributes in double quotes after a space.
Offered DialogShapes(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string xml = text.str();
    const size_t select = xml.find("<select id=\"shape\">"), selectEnd = xml.find("</select>", select);
    Offered offered;
    for (size_t at = xml.find("<option ", select); at < selectEnd; at = xml.find("<option ", at + 1)) {
        const std::string element = xml.substr(at, xml.find("/>", at) - at);
        offered[Attribute(element, "id")] = {Attribute(element, "_label"), Attribute(element, "arg-set")};
    }
    return offered;
}

TEST(ShapeNames, TheSettingsDialogOffersEachShapeByTheTablesNameAndLabel) {
    Offered expected;
    for (size_t shape = 0; shape < std::size(kShapeNames); ++shape) {
        const ShapeName& named = kShapeNames[shape];
        // The hack's default shape needs no option.
        expected[named.name] = {named.label,
                                int(shape) == HackOptions{}.shape ? "" : std::string("--shape ") + named.name};
    }
    EXPECT_EQ(DialogShapes(QUORL_SETTINGS_XML), expected) << QUORL_SETTINGS_XML;
}

}  // namespace
