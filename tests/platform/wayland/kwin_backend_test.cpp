// What is KWin's own in the Wayland backend, on a real headless KWin (with-kwin.sh).
#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "platform/wayland/wayland_session.h"
#include "wayland_test_support.h"

namespace qn {
namespace {

// The program as a person uses it on Plasma: the shortcuts they add run `quarnello-neon --key`, here run directly
// as KWin would run them. The program's clicks go out through its fake input.
TEST(KWinGlobalKeys, KeyCommandsStartAndStopMouseClicker) {
    const auto fence = create_wayland_synthesizer();
    RunningProgram program;
    ASSERT_TRUE(program.ready());
    Probe probe;
    ASSERT_TRUE(probe.ready());
    expect_mouse_clicker_starts_and_stops(
        probe,
        [](const char* key) {
            run_quietly(QStringLiteral(QN_LAUNCHER_PATH), {QStringLiteral("--key"), QString::fromLatin1(key)});
        },
        *fence);

    const std::string errors = program.end();
    EXPECT_EQ(errors.find("Quarnello NEON:"), std::string::npos) << "a platform problem was shown: " << errors;
}

}  // namespace
}  // namespace qn
