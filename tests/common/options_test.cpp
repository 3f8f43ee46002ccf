// The hack's command line as a table: each row an argument list, the
// XSCREENSAVER_WINDOW value, and what ParseHackOptions makes of them.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/options.h"

namespace {

struct Row {
    const char* name;
    std::vector<const char*> args;
    const char* windowVariable;  // null: unset
    HackOptions expected;
};

HackOptions With(void (*change)(HackOptions*)) {
    HackOptions options;
    change(&options);
    return options;
}

HackOptions Defaults() { return HackOptions{}; }

const Row kGood[] = {
    {"no_arguments_own_window", {}, nullptr, Defaults()},
    {"root", {"--root"}, nullptr, With([](HackOptions* o) { o->target = HackTarget::kRoot; })},
    {"root_single_dash", {"-root"}, nullptr, With([](HackOptions* o) { o->target = HackTarget::kRoot; })},
    {"window_after_root", {"-root", "--window"}, nullptr, Defaults()},
    {"root_after_window", {"--window", "-root"}, nullptr,
     With([](HackOptions* o) { o->target = HackTarget::kRoot; })},
    {"window_id_hex", {"--window-id", "0x400EE5"}, nullptr, With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 0x400EE5;
     })},
    {"window_id_decimal", {"-window-id", "4197093"}, nullptr, With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 4197093;
     })},
    {"window_id_octal", {"--window-id", "017"}, nullptr, With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 15;
     })},
    {"window_id_largest", {"--window-id", "0xFFFFFFFF"}, nullptr, With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 0xFFFFFFFFul;
     })},
    {"variable_is_hex", {"--root"}, "0x2a00007", With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 0x2a00007;
     })},
    {"variable_without_prefix", {}, "2a00007", With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 0x2a00007;
     })},
    {"variable_beats_window", {"--window"}, "0x10", With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 16;
     })},
    {"window_id_beats_variable", {"--root", "--window-id", "0x33"}, "0x2a00007", With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 0x33;
     })},
    {"window_id_beats_bad_variable", {"--window-id", "7"}, "rubbish", With([](HackOptions* o) {
         o->target = HackTarget::kWindowId;
         o->windowId = 7;
     })},
    {"empty_variable_is_unset", {"--root"}, "", With([](HackOptions* o) { o->target = HackTarget::kRoot; })},
    {"delay", {"--delay", "20000"}, nullptr, With([](HackOptions* o) { o->delayMicros = 20000; })},
    {"delay_zero", {"-delay", "0"}, nullptr, With([](HackOptions* o) { o->delayMicros = 0; })},
    {"shape_names",
     {"--shape", "lines", "--shape", "circles", "--shape", "ellipses", "--shape", "rectangles"},
     nullptr,
     With([](HackOptions* o) { o->shape = 3; })},
    {"shape_circles", {"--shape", "circles"}, nullptr, With([](HackOptions* o) { o->shape = 1; })},
    {"shape_lowest", {"--shape", "-128"}, nullptr, With([](HackOptions* o) { o->shape = -128; })},
    {"shape_highest", {"--shape", "127"}, nullptr, With([](HackOptions* o) { o->shape = 127; })},
    {"max_size_extremes", {"--max-size", "2147483647", "--max-size", "-2147483648"}, nullptr,
     With([](HackOptions* o) { o->maxSize = INT32_MIN; })},
    {"double_then_no_double", {"--double", "--no-double"}, nullptr, Defaults()},
    {"double", {"-double"}, nullptr, With([](HackOptions* o) { o->doubled = 1; })},
    {"ticks", {"--ticks", "250"}, nullptr, With([](HackOptions* o) { o->ticks = 250; })},
    {"help", {"-help"}, nullptr, With([](HackOptions* o) { o->help = true; })},
    {"help_short", {"-h"}, nullptr, With([](HackOptions* o) { o->help = true; })},
    {"version", {"--version"}, nullptr, With([](HackOptions* o) { o->version = true; })},
    {"ignored_standard_flags",
     {"--fps", "-mono", "--install", "--noinstall", "--pair", "--visual", "default", "-visual", "0x21"},
     nullptr,
     Defaults()},
};

struct BadRow {
    const char* name;
    std::vector<const char*> args;
    const char* windowVariable;
    const char* message;
};

const BadRow kBad[] = {
    {"unknown_option", {"--bogus"}, nullptr, "quorl: unknown option --bogus (see --help)"},
    {"bare_word", {"root"}, nullptr, "quorl: unknown option root (see --help)"},
    {"lone_dashes", {"--"}, nullptr, "quorl: unknown option -- (see --help)"},
    {"missing_delay", {"--delay"}, nullptr, "quorl: missing value for --delay"},
    {"missing_visual", {"--visual"}, nullptr, "quorl: missing value for --visual"},
    {"delay_negative", {"--delay", "-1"}, nullptr, "quorl: bad value for --delay: '-1'"},
    {"delay_text", {"--delay", "fast"}, nullptr, "quorl: bad value for --delay: 'fast'"},
    {"delay_past_int32", {"--delay", "2147483648"}, nullptr, "quorl: bad value for --delay: '2147483648'"},
    {"window_id_zero", {"--window-id", "0"}, nullptr, "quorl: bad value for --window-id: '0'"},
    {"window_id_garbage", {"--window-id", "0x12zz"}, nullptr, "quorl: bad value for --window-id: '0x12zz'"},
    {"window_id_negative", {"--window-id", "-5"}, nullptr, "quorl: bad value for --window-id: '-5'"},
    {"window_id_past_32_bits", {"--window-id", "0x100000000"}, nullptr,
     "quorl: bad value for --window-id: '0x100000000'"},
    {"window_id_empty", {"--window-id", ""}, nullptr, "quorl: bad value for --window-id: ''"},
    {"window_id_space", {"--window-id", " 5"}, nullptr, "quorl: bad value for --window-id: ' 5'"},
    {"shape_unknown_name", {"--shape", "squares"}, nullptr, "quorl: bad value for --shape: 'squares'"},
    {"shape_past_int8", {"--shape", "128"}, nullptr, "quorl: bad value for --shape: '128'"},
    {"shape_below_int8", {"-shape", "-129"}, nullptr, "quorl: bad value for --shape: '-129'"},
    {"shape_name_case", {"--shape", "Lines"}, nullptr, "quorl: bad value for --shape: 'Lines'"},
    {"max_size_past_int32", {"--max-size", "2147483648"}, nullptr,
     "quorl: bad value for --max-size: '2147483648'"},
    {"max_size_trailing_text", {"--max-size", "10px"}, nullptr, "quorl: bad value for --max-size: '10px'"},
    {"ticks_negative", {"--ticks", "-3"}, nullptr, "quorl: bad value for --ticks: '-3'"},
    {"variable_garbage", {"--root"}, "window", "quorl: bad value of XSCREENSAVER_WINDOW: 'window'"},
    {"variable_zero", {}, "0x0", "quorl: bad value of XSCREENSAVER_WINDOW: '0x0'"},
};

std::vector<const char*> Argv(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {"quorl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

class GoodOptions : public testing::TestWithParam<Row> {};
class BadOptions : public testing::TestWithParam<BadRow> {};

TEST_P(GoodOptions, Parse) {
    const Row& row = GetParam();
    const std::vector<const char*> argv = Argv(row.args);
    HackOptions options;
    char message[256] = "";
    ASSERT_EQ(ParseHackOptions(int(argv.size()), argv.data(), row.windowVariable, &options, message,
                               sizeof message),
              kOptionsOk)
        << message;
    const HackOptions& e = row.expected;
    EXPECT_EQ(int(options.target), int(e.target));
    EXPECT_EQ(options.windowId, e.windowId);
    EXPECT_EQ(options.delayMicros, e.delayMicros);
    EXPECT_EQ(options.ticks, e.ticks);
    EXPECT_EQ(options.shape, e.shape);
    EXPECT_EQ(options.maxSize, e.maxSize);
    EXPECT_EQ(options.doubled, e.doubled);
    EXPECT_EQ(options.help, e.help);
    EXPECT_EQ(options.version, e.version);
}

TEST_P(BadOptions, OneLineAndStatus2) {
    const BadRow& row = GetParam();
    const std::vector<const char*> argv = Argv(row.args);
    HackOptions options;
    char message[256] = "";
    EXPECT_EQ(ParseHackOptions(int(argv.size()), argv.data(), row.windowVariable, &options, message,
                               sizeof message),
              2);
    EXPECT_STREQ(message, row.message);
}

INSTANTIATE_TEST_SUITE_P(Table, GoodOptions, testing::ValuesIn(kGood),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, BadOptions, testing::ValuesIn(kBad),
                         [](const testing::TestParamInfo<BadRow>& info) { return std::string(info.param.name); });

TEST(HackOptionsDefaults, TheSaversSettingsAndTick) {
    const char* argv[] = {"quorl"};
    HackOptions options;
    char message[8];
    ASSERT_EQ(ParseHackOptions(1, argv, nullptr, &options, message, sizeof message), kOptionsOk);
    EXPECT_EQ(options.target, HackTarget::kOwnWindow);
    EXPECT_EQ(options.delayMicros, 10000);  // the saver's 10 ms timer
    EXPECT_EQ(options.shape, 0);           // lines
    EXPECT_EQ(options.maxSize, 0);         // no limit
    EXPECT_EQ(options.doubled, 0);
    EXPECT_EQ(options.ticks, -1);          // no end
}

// quorl-wayland reads the same options of the picture, and knows none of
// the X hack's own: the window it draws in, the flags it ignores.
TEST(WaylandOptions, ThePictureOptions) {
    const char* argv[] = {"quorl-wayland", "--shape", "ellipses", "-double", "--max-size", "90", "--delay", "0",
                          "--ticks", "7", "-h"};
    HackOptions options;
    char message[256] = "";
    ASSERT_EQ(ParseWaylandOptions(int(std::size(argv)), argv, &options, message, sizeof message), kOptionsOk)
        << message;
    EXPECT_EQ(options.shape, 2);
    EXPECT_EQ(options.doubled, 1);
    EXPECT_EQ(options.maxSize, 90);
    EXPECT_EQ(options.delayMicros, 0);
    EXPECT_EQ(options.ticks, 7);
    EXPECT_TRUE(options.help);
}

// --idle SECONDS, quorl-wayland's own: whole seconds from 1 to a day; the
// X hack does not know it.
TEST(WaylandOptions, IdleTakesWholeSecondsFromOneToADay) {
    const struct {
        const char* value;
        int32_t seconds;  // 0: refused
    } rows[] = {{"1", 1}, {"600", 600}, {"86400", 86400}, {"0", 0}, {"86401", 0}, {"-5", 0},
                {"1.5", 0}, {"10s", 0}, {"", 0}, {" 60", 0}, {"0x10", 0}};
    for (const auto& row : rows) {
        const char* argv[] = {"quorl-wayland", "--idle", row.value};
        HackOptions options;
        char message[256] = "";
        const int status = ParseWaylandOptions(3, argv, &options, message, sizeof message);
        if (row.seconds == 0) {
            EXPECT_EQ(status, 2) << row.value;
            EXPECT_EQ(std::string(message), std::string("quorl-wayland: bad value for --idle: '") + row.value + "'");
        } else {
            EXPECT_EQ(status, kOptionsOk) << row.value << ": " << message;
            EXPECT_EQ(options.idleSeconds, row.seconds);
        }
    }
    const char* plain[] = {"quorl-wayland"};
    HackOptions options;
    char message[256] = "";
    ASSERT_EQ(ParseWaylandOptions(1, plain, &options, message, sizeof message), kOptionsOk);
    EXPECT_EQ(options.idleSeconds, 0);  // without it: shown at once, until input
    const char* hack[] = {"quorl", "--idle", "60"};
    EXPECT_EQ(ParseHackOptions(3, hack, nullptr, &options, message, sizeof message), 2);
    EXPECT_STREQ(message, "quorl: unknown option --idle (see --help)");
}

TEST(WaylandOptions, TheXHacksOwnAreUnknown) {
    const struct {
        std::vector<const char*> args;
        const char* message;
    } rows[] = {
        {{"--root"}, "quorl-wayland: unknown option --root (see --help)"},
        {{"-window"}, "quorl-wayland: unknown option -window (see --help)"},
        {{"--window-id", "0x400EE5"}, "quorl-wayland: unknown option --window-id (see --help)"},
        {{"--fps"}, "quorl-wayland: unknown option --fps (see --help)"},
        {{"--shape", "hexagons"}, "quorl-wayland: bad value for --shape: 'hexagons'"},
        {{"--ticks"}, "quorl-wayland: missing value for --ticks"},
    };
    for (const auto& row : rows) {
        std::vector<const char*> argv = {"quorl-wayland"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        HackOptions options;
        char message[256] = "";
        EXPECT_EQ(ParseWaylandOptions(int(argv.size()), argv.data(), &options, message, sizeof message), 2);
        EXPECT_STREQ(message, row.message);
    }
}

}  // namespace
