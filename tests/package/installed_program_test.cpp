// The program as the Debian package installs it: found on PATH, shown in a real window, closed as a window manager
// closes it.
#include "window_probe.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qn::test {
namespace {

// The file a shell runs for `name`: the first executable of that name in a folder on PATH.
std::optional<fs::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        std::error_code error;
        if (fs::is_regular_file(candidate, error) &&
            (fs::status(candidate, error).permissions() & fs::perms::others_exec) != fs::perms::none) {
            return candidate;
        }
    }
    return std::nullopt;
}

class InstalledProgramTest : public AppWindowTest {};

TEST_F(InstalledProgramTest, StartsFromPathShowsItsWindowAndClosesWithStatusZero) {
    const std::optional<fs::path> program = find_on_path("quarnello-neon");
    ASSERT_TRUE(program) << "quarnello-neon is not on PATH";
    ASSERT_EQ(*program, fs::path("/usr/bin/quarnello-neon")) << "PATH finds another quarnello-neon first";

    ASSERT_TRUE(have_display()) << "needs an X server in DISPLAY";
    start_app(program->c_str());
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    // Mapped comes before painted: the accent border of the sidebar shows the window drawn.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (x_->grab(window_).color_at(1, 300) != ACCENT && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(x_->grab(window_).color_at(1, 300), ACCENT) << "the window shows no accent-coloured sidebar";

    x_->request_close(window_);
    const std::optional<int> status = app_->wait_exit(10s);
    ASSERT_TRUE(status) << "still running or killed by signal " << app_->signal() << "\n" << app_->err();
    EXPECT_EQ(*status, 0) << app_->err();
    EXPECT_FALSE(fs::exists(dir_.path() / "quarnello_error_log.txt")) << app_->out();
}

}  // namespace
}  // namespace qn::test
