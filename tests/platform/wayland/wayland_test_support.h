#pragma once

// What the Wayland tests share on every compositor: the probe window that counts what arrives, the program itself,
// and the check that drives Mouse Clicker through its start and stop keys.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/input_synthesizer.h"

namespace qn {

constexpr int QT_LEFT = 1, QT_RIGHT = 2, QT_MIDDLE = 4;  // Qt::MouseButton
constexpr int KEY_SHIFT = 0x01000020, KEY_RETURN = 0x01000004, KEY_F6 = 0x01000035, KEY_F12 = 0x0100003b;

// The probe window (wayland_probe.cpp) on the compositor of the test's script, with the lines it has written so far.
class Probe {
public:
    // `nudge` runs now and then while the probe waits for the pointer: where the compositor tells a window of the
    // pointer only once it moves.
    explicit Probe(const QStringList& args = {}, const std::function<void()>& nudge = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QN_PROBE_PATH), args);
        for (int tries = 0; tries < (nudge ? 40 : 1) && !ready_; ++tries) {
            ready_ = wait_until([this] { return count("ready") > 0; }, nudge ? 250 : 10000);
            if (!ready_ && nudge) nudge();
        }
    }
    ~Probe() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    bool ready() const { return ready_; }

    bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeout_ms || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(50);
            while (process_.canReadLine()) {
                lines_.push_back(QString::fromUtf8(process_.readLine()).trimmed().toStdString());
            }
        }
        return true;
    }
    int count(const std::string& line) const {
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }
    int count_prefix(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    const std::vector<std::string>& lines() const { return lines_; }

    // Everything sent through `fence` before this has arrived once its own F12 tap has.
    void fence(InputSynthesizer& fence) {
        // By prefix: a probe started with --stamps or --times ends each line in its time.
        const int seen = count_prefix(release_line(KEY_F12, "-"));
        fence.tap_key("f12");
        ASSERT_TRUE(wait_until([&] { return count_prefix(release_line(KEY_F12, "-")) > seen; })) << dump();
    }
    std::string dump() const {
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }
    static std::string press_line(int key, const std::string& text) {
        return "key-press " + std::to_string(key) + " " + text;
    }
    static std::string release_line(int key, const std::string& text) {
        return "key-release " + std::to_string(key) + " " + text;
    }

private:
    QProcess process_;
    std::vector<std::string> lines_;
    bool ready_ = false;
};

inline void run_quietly(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    ASSERT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

// Whether the compositor of the test's script shows a window of that title, asked as its own tools ask.
inline bool compositor_shows_window(const QString& title) {
    QProcess ask;
    if (qEnvironmentVariable("QN_TEST_COMPOSITOR") == QStringLiteral("kwin")) {
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.kde.KWin"),
                   QStringLiteral("/WindowsRunner"), QStringLiteral("org.kde.krunner1.Match"), "string:" + title});
    } else {
        ask.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    }
    ask.waitForFinished(10000);
    return ask.readAllStandardOutput().contains(('"' + title + '"').toUtf8());
}

// The program as a person starts it on the desktop: it picks Wayland and its backend itself. Ready once its key
// relay is on the session bus and its window is shown, which comes later: a window opened before would lose the
// focus to it.
class RunningProgram {
public:
    explicit RunningProgram(const QString& path = QStringLiteral(QN_APP_PATH)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process_.setProcessEnvironment(env);
        process_.start(path, QStringList{});
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QElapsedTimer timer;
        timer.start();
        while (bus != nullptr && !(ready_ = bus->isServiceRegistered(QStringLiteral("example.quarnello.neon"))) &&
               timer.elapsed() < 15000 && process_.state() != QProcess::NotRunning) {
            QThread::msleep(50);
        }
        while (ready_ && !(shown_ = compositor_shows_window(QStringLiteral("Quarnello NEON"))) &&
               timer.elapsed() < 15000) {
            QThread::msleep(50);
        }
    }
    ~RunningProgram() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    bool ready() const { return ready_ && shown_; }
    // Ends it as the desktop does at log-out, and returns what it wrote on standard error.
    std::string end() {
        process_.terminate();
        EXPECT_TRUE(process_.waitForFinished(10000));
        return process_.readAllStandardError().toStdString();
    }

private:
    QProcess process_;
    bool ready_ = false;
    bool shown_ = false;
};

// Mouse Clicker at its default 100 ms, started and stopped by its keys F6 and F7 as `press` delivers them: the
// probe, under the pointer, counts its clicks, and none comes after the stop.
inline void expect_mouse_clicker_starts_and_stops(Probe& probe, const std::function<void(const char*)>& press,
                                                  InputSynthesizer& fence) {
    press("f6");
    ASSERT_TRUE(probe.wait_until([&] { return probe.count("button-press 1") >= 3; })) << probe.dump();
    press("f7");
    // The stop has reached the program once the count stands still for well over the interval.
    int stood = -1;
    ASSERT_TRUE(probe.wait_until(
        [&] {
            const int now = probe.count("button-press 1");
            if (now == stood) return true;
            stood = now;
            QThread::msleep(500);
            return false;
        },
        15000))
        << probe.dump();
    probe.fence(fence);
    EXPECT_EQ(probe.count("button-press 1"), stood) << probe.dump();
    EXPECT_EQ(probe.count("button-release 1"), stood) << probe.dump();
}

}  // namespace qn
