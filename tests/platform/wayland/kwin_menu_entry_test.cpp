// KWin with its own permission checks (kwin_menu_entry_test.sh, on the build installed into a fresh prefix): it
// lends its fake input only to a program that a menu entry names, by its full path, with X-KDE-Wayland-Interfaces.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "wayland_test_support.h"

namespace qn {
namespace {

TEST(KWinMenuEntry, FakeInputGoesToTheInstalledProgramAndNotToACopyElsewhere) {
    const QString installed = qEnvironmentVariable("QN_INSTALLED_PROGRAM");  // set by the script
    ASSERT_FALSE(installed.isEmpty());

    // A copy that no entry names, as a person starts a program they built or downloaded: KWin offers it no fake
    // input, and the program says what to do.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("quarnello-neon"));
    ASSERT_TRUE(QFile::copy(installed, copy));
    {
        QProcess program;
        program.start(copy, QStringList{});
        std::string errors;
        QElapsedTimer timer;
        timer.start();
        while (errors.find("On KDE Plasma") == std::string::npos && timer.elapsed() < 15000 &&
               program.state() != QProcess::NotRunning) {
            program.waitForReadyRead(100);
            errors += program.readAllStandardError().toStdString();
        }
        EXPECT_NE(errors.find("On KDE Plasma"), std::string::npos) << errors;
        program.kill();
        program.waitForFinished(5000);
    }

    // The installed program, as its menu entry starts it: its clicks arrive.
    RunningProgram program(installed);
    ASSERT_TRUE(program.ready());
    Probe probe;
    ASSERT_TRUE(probe.ready());
    run_quietly(installed, {QStringLiteral("--key"), QStringLiteral("f6")});
    EXPECT_TRUE(probe.wait_until([&] { return probe.count("button-press 1") >= 3; })) << probe.dump();
    run_quietly(installed, {QStringLiteral("--key"), QStringLiteral("f7")});
    const std::string errors = program.end();
    EXPECT_EQ(errors.find("Quarnello NEON:"), std::string::npos) << "a platform problem was shown: " << errors;
}

}  // namespace
}  // namespace qn
