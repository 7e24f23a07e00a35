// The crash log on the ways it can go wrong: a link planted at a name it writes, a console on a pipe nobody reads,
// a working folder that cannot take it. And what it says: the window program's own file and build id, also when
// the launcher on PATH started it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "app_process.h"
#include "x_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qn::test {
namespace {

constexpr char LOG_NAME[] = "quarnello_error_log.txt";
constexpr char TITLE[] = "Quarnello NEON";

bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

enum class Path { exception, signal };

class CrashPathTest : public ::testing::Test {
protected:
    // The program through the launcher, as the command on PATH starts it. With Path::signal its window opens and
    // a SIGSEGV ends it once `before_crash` ran; with Path::exception no display is set, which ends in the log.
    void crash(Path path, const fs::path& working_dir, AppProcess::Output output,
               const std::vector<std::pair<std::string, std::string>>& env,
               const std::function<void(pid_t)>& before_crash = {}) {
        auto all_env = env;
        if (path == Path::exception) {
            all_env.emplace_back("DISPLAY", "");
            all_env.emplace_back("WAYLAND_DISPLAY", "");
        } else if (!have_display()) {
            GTEST_SKIP() << "needs an X server in DISPLAY";
        }
        app_ = std::make_unique<AppProcess>(QN_LAUNCHER_PATH, std::vector<std::string>{}, working_dir, all_env, output,
                                            out_dir_.path());
        if (path == Path::exception) {
            EXPECT_EQ(app_->wait_exit(20s), std::optional<int>(1)) << "signal " << app_->signal() << app_->err();
            return;
        }
        XSession x;
        ASSERT_TRUE(x.wait_for_window(TITLE, 20s)) << app_->err();
        if (before_crash) before_crash(app_->pid());
        ASSERT_EQ(kill(app_->pid(), SIGSEGV), 0);
        EXPECT_FALSE(app_->wait_exit(20s));
        EXPECT_EQ(app_->signal(), SIGSEGV) << "not ended by its crash";
    }

    TempDir dir_;
    TempDir out_dir_;
    std::unique_ptr<AppProcess> app_;
};

// Links at the log's name, at the name an earlier build wrote through, and at the first names of new files the
// program would make: none is followed, and the log names the window program, not the launcher.
TEST_F(CrashPathTest, SignalLogFollowsNoLinkAndNamesTheWindowProgram) {
    const fs::path victim = dir_.path() / "victim.txt";
    std::ofstream(victim) << "keep me\n";
    std::vector<fs::path> temp_links;
    ASSERT_NO_FATAL_FAILURE(crash(Path::signal, dir_.path(), AppProcess::Output::file, {}, [&](pid_t pid) {
        fs::create_symlink(victim, dir_.path() / LOG_NAME);
        fs::create_symlink(victim, dir_.path() / (std::string(LOG_NAME) + ".new"));
        for (int attempt = 0; attempt < 4; ++attempt) {
            temp_links.push_back(
                dir_.path() / (std::string(LOG_NAME) + ".tmp" + std::to_string(pid) + "_" + std::to_string(attempt)));
            fs::create_symlink(victim, temp_links.back());
        }
    }));
    EXPECT_EQ(read_text(victim), "keep me\n");
    ASSERT_FALSE(fs::is_symlink(dir_.path() / LOG_NAME));
    const std::string log = read_text(dir_.path() / LOG_NAME);
    EXPECT_NE(log.find("SIGSEGV"), std::string::npos) << log;
    for (const fs::path& link : temp_links) EXPECT_TRUE(fs::is_symlink(link)) << link;

    const std::string program = fs::canonical(QN_APP_PATH).string();
    EXPECT_NE(log.find("Program: " + program + "\n"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("Build ID: [0-9a-f]{16,}\n"))) << log;
    EXPECT_NE(log.find(program + "("), std::string::npos) << "no frame of the window program\n" << log;
    EXPECT_EQ(log.find(fs::canonical(QN_LAUNCHER_PATH).string() + "("), std::string::npos)
        << "frames named after the launcher\n"
        << log;
}

// A console that nobody reads (a pager quit before the crash) ends nothing before the log is written.
class ClosedConsole : public CrashPathTest, public ::testing::WithParamInterface<Path> {};

TEST_P(ClosedConsole, LogIsWrittenAndTheEndIsTheCrashs) {
    ASSERT_NO_FATAL_FAILURE(crash(GetParam(), dir_.path(), AppProcess::Output::closed_pipe, {}));
    if (IsSkipped()) return;
    const std::string log = read_text(dir_.path() / LOG_NAME);
    EXPECT_NE(log.find(GetParam() == Path::signal ? "SIGSEGV" : "no X display is set"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Paths, ClosedConsole, ::testing::Values(Path::exception, Path::signal),
                         [](const auto& info) { return info.param == Path::signal ? "Signal" : "Exception"; });

// Started in a folder it cannot write to, the program puts its log in the user's state folder and says where.
struct FolderRow {
    const char* rule;
    Path path;
    bool state_home_set;
};

void PrintTo(const FolderRow& row, std::ostream* out) { *out << row.rule; }

class UnwritableFolder : public CrashPathTest, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(UnwritableFolder, LogGoesToTheStateFolder) {
    const FolderRow& row = GetParam();
    const fs::path home = dir_.path() / "home";
    fs::create_directory(home);
    const fs::path state_home = dir_.path() / "state";
    const fs::path expected =
        (row.state_home_set ? state_home : home / ".local" / "state") / "quarnello-neon" / LOG_NAME;
    // Not even root makes files there.
    ASSERT_NO_FATAL_FAILURE(
        crash(row.path, "/proc", AppProcess::Output::file,
              {{"HOME", home.string()}, {"XDG_STATE_HOME", row.state_home_set ? state_home.string() : std::string()}}));
    if (IsSkipped()) return;
    ASSERT_TRUE(fs::is_regular_file(expected)) << app_->err();
    EXPECT_NE(read_text(expected).find(row.path == Path::signal ? "SIGSEGV" : "no X display is set"),
              std::string::npos);
    EXPECT_NE(app_->err().find(expected.string()), std::string::npos) << "the console does not say where\n"
                                                                      << app_->err();
    EXPECT_EQ(fs::status(expected.parent_path()).permissions() & fs::perms::others_all, fs::perms::none);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableFolder,
                         ::testing::Values(FolderRow{"ExceptionToStateHome", Path::exception, true},
                                           FolderRow{"ExceptionToDefaultStateFolder", Path::exception, false},
                                           FolderRow{"SignalToStateHome", Path::signal, true}),
                         [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace qn::test
