// The command on PATH (the launcher): it hands a shortcut's key over by itself and becomes the window program for
// anything else, found beside it as installed, also when started through a link or from a copy elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qn::test {
namespace {

enum class Place { built, link_to_it, copy_alone };

struct Row {
    const char* rule;
    Place place;
    std::vector<std::string> args;
    int status;
    const char* says;  // on the console
    const char* display = "";
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.rule; }

class LauncherTest : public ::testing::TestWithParam<Row> {};

TEST_P(LauncherTest, AnswersOrBecomesTheProgram) {
    const Row& row = GetParam();
    TempDir dir;
    fs::path command = QN_LAUNCHER_PATH;
    if (row.place == Place::link_to_it) {
        command = dir.path() / "quarnello-neon";
        fs::create_symlink(QN_LAUNCHER_PATH, command);
    } else if (row.place == Place::copy_alone) {
        command = dir.path() / "quarnello-neon";
        fs::copy_file(QN_LAUNCHER_PATH, command);
    }
    // No bus to reach: the key's answer is then the launcher's own, and no window may open by mistake.
    AppProcess process(command, row.args, dir.path(),
                       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string()},
                        {"DISPLAY", row.display},
                        {"WAYLAND_DISPLAY", ""}});
    const std::optional<int> status = process.wait_exit(10s);
    ASSERT_TRUE(status) << "still running or killed by signal " << process.signal();
    const std::string console = process.out() + process.err();
    EXPECT_EQ(*status, row.status) << console;
    EXPECT_NE(console.find(row.says), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LauncherTest,
    ::testing::Values(
        // Only the window program knows its options: its usage shows that the launcher became it.
        Row{"OtherArgumentsGoToTheProgram", Place::built, {"--help"}, 2, "Usage: quarnello-neon"},
        Row{"ThroughALinkTheProgramIsFoundBesideTheTarget", Place::link_to_it, {"--help"}, 2, "Usage: quarnello-neon"},
        // Without a display the program ends through its crash log, which only the program writes.
        Row{"NoArgumentsStartTheProgram", Place::built, {}, 1, "EIN FEHLER IST AUFGETRETEN"},
        Row{"ACopyAloneSaysWhatIsMissing", Place::copy_alone, {}, 127, "cannot start"},
        // The key needs no program beside it: the launcher answers by itself.
        Row{"KeyIsHandedOverWithoutTheProgram", Place::copy_alone, {"--key", "f6"}, 1, "no session D-Bus"},
        // On X11 the running program hears its keys itself: no word of it not running.
        Row{"OnX11TheProgramHearsItsKeysItself",
            Place::copy_alone,
            {"--key", "f6"},
            1,
            "on X11, Quarnello NEON hears its start and stop keys itself",
            ":7"}),
    [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace qn::test
