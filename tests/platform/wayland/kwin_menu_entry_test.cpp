// KWin with its own permission checks (kwin_menu_entry_test.sh, on the build installed into a fresh prefix): it
// lends its fake input only to a program that a menu entry names, by its full path, with X-KDE-Wayland-Interfaces.
// The entry names the window program in its folder; the command on PATH is a launcher that becomes that program.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <utility>

#include "wayland_test_support.h"

namespace qn {
namespace {

// A desktop shortcut's command: its exit status and what it said.
std::pair<int, std::string> send_key(const QString& program, const char* key) {
    QProcess command;
    command.start(program, {QStringLiteral("--key"), QString::fromLatin1(key)});
    EXPECT_TRUE(command.waitForFinished(10000));
    return {command.exitCode(), command.readAllStandardError().toStdString()};
}

// The program the menu entry starts, as KWin reads it: the whole Exec value.
QString entry_program(const QString& entry) {
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1String("Exec="))) return line.mid(5);
    }
    return {};
}

TEST(KWinMenuEntry, FakeInputGoesToTheInstalledProgramAndNotToACopyElsewhere) {
    // Set by the script: the command on PATH, and the installed menu entry.
    const QString installed = qEnvironmentVariable("QN_INSTALLED_PROGRAM");
    ASSERT_FALSE(installed.isEmpty());
    const QString window_program = entry_program(qEnvironmentVariable("QN_INSTALLED_ENTRY"));
    ASSERT_TRUE(QFile::exists(window_program)) << "the menu entry starts no installed file";
    ASSERT_NE(window_program, installed) << "the entry names the launcher, which KWin never sees as a client";

    // No program runs yet: the shortcut's command says so.
    const auto [none_status, none_says] = send_key(installed, "f6");
    EXPECT_EQ(none_status, 1);
    EXPECT_NE(none_says.find("Quarnello NEON is not running"), std::string::npos) << none_says;

    // A copy that no entry names, as a person starts a program they built or downloaded: KWin offers it no fake
    // input, and the program says what to do.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("quarnello-neon"));
    ASSERT_TRUE(QFile::copy(window_program, copy));
    {
        QProcess program;
        program.start(copy, QStringList{});
        std::string errors;
        QElapsedTimer timer;
        timer.start();
        const std::string advice = "KDE Plasma offers its fake input only to the installed program";
        while (errors.find(advice) == std::string::npos && timer.elapsed() < 15000 &&
               program.state() != QProcess::NotRunning) {
            program.waitForReadyRead(100);
            errors += program.readAllStandardError().toStdString();
        }
        EXPECT_NE(errors.find(advice), std::string::npos) << errors;
        // It runs, and its window says why nothing can run; so does the shortcut's command, not "not running".
        const auto [status, says] = send_key(copy, "f6");
        EXPECT_EQ(status, 1);
        EXPECT_NE(says.find("Quarnello NEON is running, but nothing can run"), std::string::npos) << says;
        EXPECT_NE(says.find("org_kde_kwin_fake_input"), std::string::npos) << says;
        program.kill();
        program.waitForFinished(5000);
    }

    // The installed program, started as from a terminal, through the launcher on PATH: KWin sees the program it
    // became, which the entry names, and its clicks arrive.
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
