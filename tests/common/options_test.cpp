// The command lines' parts, natively: the whole-text numbers and the shapes
// every program reads (ParseInteger, ParseShape), each edge once; then the
// hack's command line as a table, each row an argument list, the
// XSCREENSAVER_WINDOW value, and what ParseHackOptions makes of them; and
// quorl-wayland's, the same picture options without the hack's own.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/options.h"

namespace {

// Every number on every command line (and XSCREENSAVER_WINDOW) is read by
// ParseInteger: the whole text, no blank before or after, within the
// option's range; base 0 as strtoll reads it (0x hexadecimal, 0 octal).
TEST(ParseInteger, TakesTheWholeTextWithinTheRange) {
    // A refused row's value is not looked at: the check below expects the output untouched
    // instead, so those rows just carry 0.
    const struct {
        const char* text;
        // The base decides what a leading 0 means: "017" is 17 in base 10 but 1 * 8 + 7 = 15 in
        // base 0. In base 10 "0x10" is refused, because the number ends at the x and text is left
        // over; base 16 takes the digits with or without 0x.
        int base;
        // Both ends belong to the range: with 0 to 10, "10" is taken and "11" refused.
        long long low, high;
        bool good;
        long long value;
    } rows[] = {
        {"0", 10, 0, 10, true, 0},
        {"10", 10, 0, 10, true, 10},
        {"11", 10, 0, 10, false, 0},
        {"-1", 10, 0, 10, false, 0},
        {"-5", 10, -10, 10, true, -5},
        {"+5", 10, 0, 10, true, 5},
        {"", 10, 0, 10, false, 0},
        {" 5", 10, 0, 10, false, 0},
        {"\t5", 10, 0, 10, false, 0},
        {"5 ", 10, 0, 10, false, 0},
        {"10px", 10, 0, 100, false, 0},
        {"abc", 10, 0, 10, false, 0},
        {"1e3", 10, 0, 10000, false, 0},
        {"9223372036854775807", 10, 0, LLONG_MAX, true, LLONG_MAX},
        {"9223372036854775808", 10, 0, LLONG_MAX, false, 0},
        {"-9223372036854775808", 10, LLONG_MIN, 0, true, LLONG_MIN},
        {"-9223372036854775809", 10, LLONG_MIN, 0, false, 0},
        {"99999999999999999999", 10, 0, LLONG_MAX, false, 0},
        {"0x10", 10, 0, 100, false, 0},
        {"017", 10, 0, 100, true, 17},
        {"0x400EE5", 0, 1, UINT32_MAX, true, 0x400EE5},
        {"017", 0, 1, UINT32_MAX, true, 15},
        {"0x12zz", 0, 1, UINT32_MAX, false, 0},
        {"0x", 0, 0, 10, false, 0},
        {"2a00007", 16, 1, UINT32_MAX, true, 0x2a00007},
        {"0x2a00007", 16, 1, UINT32_MAX, true, 0x2a00007},
    };
    for (const auto& row : rows) {
        // The rows share one test and have no names, so the trace is what tells which text, base
        // and range a failure belongs to.
        SCOPED_TRACE(testing::Message() << "'" << row.text << "' in base " << row.base << ", " << row.low << ".."
                                        << row.high);
        // No accepted row has the value -42, so a success that stores nothing is caught as surely
        // as a refusal that stores something.
        long long value = -42;
        EXPECT_EQ(ParseInteger(row.text, row.base, row.low, row.high, &value), row.good);
        EXPECT_EQ(value, row.good ? row.value : -42);  // untouched when refused
    }
}

// A shape by its name, exactly as written, or by any number of a signed
// byte (numbers past 3 draw nothing, and are still shapes to ask for).
TEST(ParseShape, TakesANameOrASignedByte) {
    const struct {
        const char* text;
        bool good;
        // Compared only for accepted rows. The limits are those of a signed byte: -128 and 127
        // pass, -129 and 128 do not wrap round but are refused.
        int8_t shape;
    } rows[] = {
        {"lines", true, kLines},
        {"ellipses", true, kEllipses},
        {"circles", true, kCircles},
        {"rectangles", true, kRectangles},
        {"3", true, 3},
        {"-128", true, -128},
        {"127", true, 127},
        {"128", false, 0},
        {"-129", false, 0},
        {"Lines", false, 0},
        {"squares", false, 0},
        {"", false, 0},
        {" 1", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "'" << row.text << "'");
        // 99 would itself be a valid shape number, but no row asks for it, so finding it
        // afterwards means that nothing was stored.
        int8_t shape = 99;
        EXPECT_EQ(ParseShape(row.text, &shape), row.good);
        EXPECT_EQ(shape, row.good ? row.shape : 99);
    }
}

// One command line that must be accepted, with the options it must give. A row with a null
// variable and one with an empty string are different inputs that must come out the same.
struct Row {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    // The arguments after the program's name, which Argv puts in front. The pointers are to string
    // literals, so copying a row is enough to keep them valid.
    std::vector<const char*> args;
    const char* windowVariable;  // null: unset
    PictureOptions expected;
};

// Builds an expected result from the defaults and one change, so a row states only what its
// arguments alter and still checks that the other compared fields stay put. The lambdas in the
// table capture nothing, which is what lets them convert to this plain function pointer.
PictureOptions With(void (*change)(PictureOptions*)) {
    PictureOptions options;
    change(&options);
    return options;
}

// Expected where the arguments must leave no trace, be it that they repeat the defaults, cancel
// each other or are ignored.
PictureOptions Defaults() { return PictureOptions{}; }

// Besides single options, the rows fix who wins when several name a window. Of --root and --window
// the later one counts; XSCREENSAVER_WINDOW beats both; --window-id beats the variable. For a
// repeated option the last value stands, as in shape_names, which ends on rectangles, 3.
const Row kGood[] = {
    {"no_arguments_own_window", {}, nullptr, Defaults()},
    // The defaults as the help gives them change nothing: a tick every
    // 10000 microseconds (the saver's 10 ms timer), lines, no size limit,
    // each figure once, in a window of its own.
    {"the_helps_defaults", {"--delay", "10000", "--shape", "lines", "--max-size", "0", "--no-double", "--window"},
     nullptr, Defaults()},
    {"root", {"--root"}, nullptr, With([](PictureOptions* o) { o->target = HackTarget::kRoot; })},
    {"root_single_dash", {"-root"}, nullptr, With([](PictureOptions* o) { o->target = HackTarget::kRoot; })},
    {"window_after_root", {"-root", "--window"}, nullptr, Defaults()},
    {"root_after_window", {"--window", "-root"}, nullptr,
     With([](PictureOptions* o) { o->target = HackTarget::kRoot; })},
    {"window_id_hex", {"--window-id", "0x400EE5"}, nullptr, With([](PictureOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 0x400EE5;
     })},
    {"window_id_decimal", {"-window-id", "4197093"}, nullptr, With([](PictureOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 4197093;
     })},
    {"window_id_octal", {"--window-id", "017"}, nullptr, With([](PictureOptions* o) {
         // --window-id goes by the text's own prefix, so the leading 0 makes this octal: 1 * 8 + 7
         // = 15.
         o->target = HackTarget::kWindowId;
         o->windowId = 15;
     })},
    {"window_id_largest", {"--window-id", "0xFFFFFFFF"}, nullptr, With([](PictureOptions* o) {
         // 0xFFFFFFFF is 4294967295, the upper end that the refusals in kBad quote; 0x100000000
         // there is the first number past it.
         o->target = HackTarget::kWindowId;
         o->windowId = 0xFFFFFFFFul;
     })},
    {"variable_is_hex", {"--root"}, "0x2a00007", With([](PictureOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 0x2a00007;
     })},
    {"variable_without_prefix", {}, "2a00007", With([](PictureOptions* o) {
         // Without 0x this text is a number only in base 16, so the variable is read in a fixed
         // base, unlike --window-id, which needs the prefix for hexadecimal.
         o->target = HackTarget::kWindowId;
         o->windowId = 0x2a00007;
     })},
    {"variable_beats_window", {"--window"}, "0x10", With([](PictureOptions* o) {
         // The variable changes the target as well as the number, even against an explicit
         // --window; 0x10 is 16.
         o->target = HackTarget::kWindowId;
         o->windowId = 16;
     })},
    {"window_id_beats_variable", {"--root", "--window-id", "0x33"}, "0x2a00007", With([](PictureOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 0x33;
     })},
    {"window_id_beats_bad_variable", {"--window-id", "7"}, "rubbish", With([](PictureOptions* o) {
         // A variable like this is an error by itself, as variable_garbage in kBad shows, but it
         // must not spoil a line that already names its window.
         o->target = HackTarget::kWindowId;
         o->windowId = 7;
     })},
    {"empty_variable_is_unset", {"--root"}, "", With([](PictureOptions* o) { o->target = HackTarget::kRoot; })},
    {"delay", {"--delay", "20000"}, nullptr, With([](PictureOptions* o) { o->delayMicros = 20000; })},
    {"delay_zero", {"-delay", "0"}, nullptr, With([](PictureOptions* o) { o->delayMicros = 0; })},
    {"shape_names",
     {"--shape", "lines", "--shape", "circles", "--shape", "ellipses", "--shape", "rectangles"},
     nullptr,
     With([](PictureOptions* o) { o->settings.shape = 3; })},
    {"shape_circles", {"--shape", "circles"}, nullptr, With([](PictureOptions* o) { o->settings.shape = 1; })},
    {"max_size_extremes", {"--max-size", "2147483647", "--max-size", "-2147483648"}, nullptr,
     With([](PictureOptions* o) { o->settings.maxSize = INT32_MIN; })},
    {"double_then_no_double", {"--double", "--no-double"}, nullptr, Defaults()},
    {"double", {"-double"}, nullptr, With([](PictureOptions* o) { o->settings.mirror = 1; })},
    {"ticks", {"--ticks", "250"}, nullptr, With([](PictureOptions* o) { o->ticks = 250; })},
    {"help", {"-help"}, nullptr, With([](PictureOptions* o) { o->help = true; })},
    {"help_short", {"-h"}, nullptr, With([](PictureOptions* o) { o->help = true; })},
    {"version", {"--version"}, nullptr, With([](PictureOptions* o) { o->version = true; })},
    {"ignored_standard_flags",
     {"--fps", "-mono", "--install", "--noinstall", "--pair", "--visual", "default", "-visual", "0x21"},
     nullptr,
     Defaults()},
};

// One command line that must be refused, with the exact complaint.
struct BadRow {
    const char* name;
    std::vector<const char*> args;
    const char* windowVariable;
    // The whole text, with no newline at the end. It repeats the option and the value as they were
    // typed and quotes the permitted range, so a change to a range or to the wording has to be
    // made here too.
    const char* message;
};

// The numeric rows stand just outside their ranges where they can: 2147483648 is one past the
// largest int32_t, and 0 one below the smallest window id. A lone -- is an unknown option here,
// not the end of the options.
const BadRow kBad[] = {
    {"unknown_option", {"--bogus"}, nullptr, "quorl: unknown option --bogus (see --help)"},
    {"bare_word", {"root"}, nullptr, "quorl: unknown option root (see --help)"},
    {"lone_dashes", {"--"}, nullptr, "quorl: unknown option -- (see --help)"},
    {"missing_delay", {"--delay"}, nullptr, "quorl: missing value for --delay"},
    {"missing_visual", {"--visual"}, nullptr, "quorl: missing value for --visual"},
    {"delay_negative", {"--delay", "-1"}, nullptr, "quorl: bad value for --delay: '-1' (from 0 to 2147483647)"},
    {"delay_past_int32", {"--delay", "2147483648"}, nullptr,
     "quorl: bad value for --delay: '2147483648' (from 0 to 2147483647)"},
    {"window_id_zero", {"--window-id", "0"}, nullptr, "quorl: bad value for --window-id: '0' (from 1 to 4294967295)"},
    {"window_id_negative", {"--window-id", "-5"}, nullptr,
     "quorl: bad value for --window-id: '-5' (from 1 to 4294967295)"},
    {"window_id_past_32_bits", {"--window-id", "0x100000000"}, nullptr,
     "quorl: bad value for --window-id: '0x100000000' (from 1 to 4294967295)"},
    {"shape_unknown_name", {"--shape", "squares"}, nullptr,
     "quorl: bad value for --shape: 'squares' (lines, ellipses, circles, rectangles or a number from -128 to "
     "127)"},
    {"max_size_past_int32", {"--max-size", "2147483648"}, nullptr,
     "quorl: bad value for --max-size: '2147483648' (from -2147483648 to 2147483647)"},
    {"ticks_negative", {"--ticks", "-3"}, nullptr,
     "quorl: bad value for --ticks: '-3' (from 0 to 9223372036854775807)"},
    {"variable_garbage", {"--root"}, "window", "quorl: bad value of XSCREENSAVER_WINDOW: 'window'"},
    {"variable_zero", {}, "0x0", "quorl: bad value of XSCREENSAVER_WINDOW: '0x0'"},
};

// Puts the program's name first, as main receives it. Unlike main's array, this one has no null
// pointer after the last argument, so the parser must go by the count: for {"--delay"} the count
// is 2 and element 2 must not be read.
std::vector<const char*> Argv(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {"quorl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The two fixtures add nothing of their own; there are two because a fixture's parameter has one
// type, and each table has its own row type.
class GoodOptions : public testing::TestWithParam<Row> {};
class BadOptions : public testing::TestWithParam<BadRow> {};

// Runs once for each row of kGood. The options start out default-made, just as the expected ones
// do, so whatever the parser leaves alone compares equal.
TEST_P(GoodOptions, Parse) {
    const Row& row = GetParam();
    const std::vector<const char*> argv = Argv(row.args);
    PictureOptions options;
    char message[256] = "";
    // An assertion rather than an expectation: after a refusal the field checks would only add
    // noise, and the parser's message already says why.
    ASSERT_EQ(ParseHackOptions(int(argv.size()), argv.data(), row.windowVariable, &options, message,
                            sizeof message),
              kOptionsOk)
        << message;
    // The fields are compared one by one, so a field newly added to PictureOptions is not checked
    // by the table until it gets a line here.
    const PictureOptions& e = row.expected;
    // Cast to int so that a failure prints the two targets as plain numbers.
    EXPECT_EQ(int(options.target), int(e.target));
    EXPECT_EQ(options.windowId, e.windowId);
    EXPECT_EQ(options.delayMicros, e.delayMicros);
    EXPECT_EQ(options.ticks, e.ticks);
    EXPECT_EQ(options.settings.shape, e.settings.shape);
    EXPECT_EQ(options.settings.maxSize, e.settings.maxSize);
    EXPECT_EQ(options.settings.mirror, e.settings.mirror);
    // Asking for help or the version counts as a successful parse that only sets a flag; acting on
    // it is left to the caller.
    EXPECT_EQ(options.help, e.help);
    EXPECT_EQ(options.version, e.version);
}

// Runs once for each row of kBad. What the options hold after a refusal is not checked, so callers
// get no promise about it from this test.
TEST_P(BadOptions, OneLineAndStatus2) {
    const BadRow& row = GetParam();
    const std::vector<const char*> argv = Argv(row.args);
    PictureOptions options;
    char message[256] = "";
    // The status is written as a number, so that changing it shows up here.
    EXPECT_EQ(ParseHackOptions(int(argv.size()), argv.data(), row.windowVariable, &options, message,
                            sizeof message),
              2);
    // Compares the characters; EXPECT_EQ on these two would compare addresses.
    EXPECT_STREQ(message, row.message);
}

// Each row becomes a test of its own, such as Table/GoodOptions.Parse/root, which a filter can
// pick out.
INSTANTIATE_TEST_SUITE_P(Table, GoodOptions, testing::ValuesIn(kGood),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, BadOptions, testing::ValuesIn(kBad),
                         [](const testing::TestParamInfo<BadRow>& info) { return std::string(info.param.name); });

// quorl-wayland reads the same options of the picture, and knows none of
// the X hack's own: the window it draws in, the flags it ignores.
TEST(WaylandOptions, ThePictureOptions) {
    // One and two dashes are mixed on purpose of the check: both spellings must work here as they
    // do for the hack.
    const char* argv[] = {"quorl-wayland", "--shape", "ellipses", "-double", "--max-size", "90", "--delay", "0",
                          "--ticks", "7", "-h"};
    PictureOptions options;
    char message[256] = "";
    // This parser takes no XSCREENSAVER_WINDOW value, as it has no window to choose.
    ASSERT_EQ(ParseWaylandOptions(int(std::size(argv)), argv, &options, message, sizeof message), kOptionsOk)
        << message;
    // The number itself rather than kEllipses, which ties the name on the command line to the
    // value 2.
    EXPECT_EQ(options.settings.shape, 2);
    EXPECT_EQ(options.settings.mirror, 1);
    EXPECT_EQ(options.settings.maxSize, 90);
    // A delay of 0 is a real choice and must not be taken for a missing one, which would leave
    // 10000.
    EXPECT_EQ(options.delayMicros, 0);
    EXPECT_EQ(options.ticks, 7);
    // Coming last, -h is recorded without undoing the options read before it.
    EXPECT_TRUE(options.help);
}

// --idle SECONDS, quorl-wayland's own: whole seconds from 1 to a day; the
// X hack does not know it.
TEST(WaylandOptions, IdleTakesWholeSecondsFromOneToADay) {
    // 86400 is 24 * 60 * 60, so it and 86401 stand on either side of the upper limit. "0x10" is
    // refused because the seconds are read as decimal only.
    const struct {
        const char* value;
        int32_t seconds;  // 0: refused
    } rows[] = {{"1", 1}, {"600", 600}, {"86400", 86400}, {"0", 0}, {"86401", 0}, {"-5", 0},
                {"1.5", 0}, {"10s", 0}, {"", 0}, {" 60", 0}, {"0x10", 0}};
    for (const auto& row : rows) {
        const char* argv[] = {"quorl-wayland", "--idle", row.value};
        // Made anew for each row, so that seconds accepted by one row cannot pass for the result
        // of the next.
        PictureOptions options;
        char message[256] = "";
        const int status = ParseWaylandOptions(3, argv, &options, message, sizeof message);
        // 0 can mark a refusal because it lies below the range and so is not a result that an
        // accepted row could expect.
        if (row.seconds == 0) {
            EXPECT_EQ(status, 2) << row.value;
            EXPECT_EQ(std::string(message), std::string("quorl-wayland: bad value for --idle: '") + row.value + "' (from 1 to 86400)");
        } else {
            // The value and message are added by hand, since this loop sets no trace to tell the
            // rows apart.
            EXPECT_EQ(status, kOptionsOk) << row.value << ": " << message;
            EXPECT_EQ(options.idleSeconds, row.seconds);
        }
    }
    const char* plain[] = {"quorl-wayland"};
    PictureOptions options;
    char message[256] = "";
    ASSERT_EQ(ParseWaylandOptions(1, plain, &options, message, sizeof message), kOptionsOk);
    EXPECT_EQ(options.idleSeconds, 0);  // without it: shown at once, until input
    const char* hack[] = {"quorl", "--idle", "60"};
    // The options and message are reused from the parse above; only the status and the new text
    // matter. The complaint must name --idle, not the 60 after it.
    EXPECT_EQ(ParseHackOptions(3, hack, nullptr, &options, message, sizeof message), 2);
    EXPECT_STREQ(message, "quorl: unknown option --idle (see --help)");
}

// The first four rows are options that ParseHackOptions accepts and this parser must not know. The
// last two are shared options used wrongly, whose messages must begin with this program's name
// instead of the hack's.
TEST(WaylandOptions, TheXHacksOwnAreUnknown) {
    const struct {
        std::vector<const char*> args;
        const char* message;
    } rows[] = {
        {{"--root"}, "quorl-wayland: unknown option --root (see --help)"},
        {{"-window"}, "quorl-wayland: unknown option -window (see --help)"},
        {{"--window-id", "0x400EE5"}, "quorl-wayland: unknown option --window-id (see --help)"},
        {{"--fps"}, "quorl-wayland: unknown option --fps (see --help)"},
        {{"--shape", "hexagons"},
         "quorl-wayland: bad value for --shape: 'hexagons' (lines, ellipses, circles, rectangles or a number from -128 "
         "to 127)"},
        {{"--ticks"}, "quorl-wayland: missing value for --ticks"},
    };
    for (const auto& row : rows) {
        // Built by hand because Argv would put the hack's name in front.
        std::vector<const char*> argv = {"quorl-wayland"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        PictureOptions options;
        char message[256] = "";
        EXPECT_EQ(ParseWaylandOptions(int(argv.size()), argv.data(), &options, message, sizeof message), 2);
        EXPECT_STREQ(message, row.message);
    }
}

}  // namespace
