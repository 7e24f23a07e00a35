#pragma once

// The private headless GNOME of with-gnome.sh as a person meets it: a mouse and a keyboard of the person's own,
// GNOME's screenshots, the portal's dialog answered by a click, and the program started as the desktop's user.
// The person's devices come from Mutter's own RemoteDesktop API, which asks no one: a test tool only. The program
// goes through the portal, as on any GNOME.
#include <gtest/gtest.h>

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace qn::test {

inline constexpr int SCREEN_WIDTH = 1280, SCREEN_HEIGHT = 800;  // the virtual monitor of with-gnome.sh
inline constexpr std::uint32_t EVDEV_ESC = 1, EVDEV_LEFTSHIFT = 42, EVDEV_BTN_LEFT = 0x110;

inline bool wait_for(const std::function<bool()>& done, int timeout_ms, int step_ms = 50) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) return false;
        QThread::msleep(step_ms);
    }
    return true;
}

// The person's mouse and keyboard. Relative motion lands exactly (no acceleration), so the pointer is where this
// says, once it has been sent into a corner where the motion stops.
class GnomePerson {
public:
    GnomePerson() { connect(); }
    ~GnomePerson() {
        try {
            if (!session_.isEmpty()) call(session_, QStringLiteral("Stop"));
        } catch (const std::exception&) {
            // ended at the desktop already
        }
    }
    GnomePerson(const GnomePerson&) = delete;
    GnomePerson& operator=(const GnomePerson&) = delete;

    void move_to(QPoint to) {
        call(session_, QStringLiteral("NotifyPointerMotionRelative"),
             {static_cast<double>(to.x() - at_.x()), static_cast<double>(to.y() - at_.y())});
        at_ = to;
    }
    void click(QPoint at) {
        move_to(at);
        QThread::msleep(100);  // the window under the pointer learns of it first
        button(true);
        button(false);
    }
    // A click on what ends every remote session, this one among them. GNOME ends them on the press, so the
    // session may be gone before Mutter answers for the press, and the release has no session to go to. The press
    // goes on to the top bar, which may take it as the start of dragging the maximized window below it down; with
    // the release lost, the next move of the pointer would drag the probe away from under it. So the session anew
    // begins with Escape, which ends such a drag where it began, before the pointer moves.
    void click_to_end_sessions(QPoint at) {
        move_to(at);
        QThread::msleep(100);
        try {
            button(true);
            button(false);
        } catch (const std::exception&) {
            // as expected
        }
        start_session();
        tap(EVDEV_ESC);
        meet_the_windows();
    }
    void tap(std::uint32_t evdev_key) {
        key(evdev_key, true);
        key(evdev_key, false);
    }
    QPoint at() const { return at_; }

private:
    static QDBusMessage call(const QString& path, const QString& method, const QVariantList& args = {}) {
        const bool manager = path == QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path,
                                           manager ? QStringLiteral("org.gnome.Mutter.RemoteDesktop")
                                                   : QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                           method);
        message.setArguments(args);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            throw std::runtime_error("Mutter's " + method.toStdString() + ": " + reply.errorMessage().toStdString());
        }
        return reply;
    }
    void button(bool down) { call(session_, QStringLiteral("NotifyPointerButton"), {int{EVDEV_BTN_LEFT}, down}); }
    void key(std::uint32_t code, bool down) { call(session_, QStringLiteral("NotifyKeyboardKeycode"), {code, down}); }
    void connect() {
        start_session();
        meet_the_windows();
    }
    void start_session() {
        const QDBusMessage made =
            call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), QStringLiteral("CreateSession"));
        session_ = made.arguments().value(0).value<QDBusObjectPath>().path();
        call(session_, QStringLiteral("Start"));
    }
    void meet_the_windows() {
        // A seat without physical devices gets a pointer and a keyboard with the first events of ours, and the
        // windows bind them a moment later: what came before that is lost.
        call(session_, QStringLiteral("NotifyPointerMotionRelative"), {1.0, 0.0});
        tap(EVDEV_LEFTSHIFT);
        QThread::msleep(300);
        call(session_, QStringLiteral("NotifyPointerMotionRelative"),
             {static_cast<double>(4 * SCREEN_WIDTH), static_cast<double>(4 * SCREEN_HEIGHT)});
        at_ = {SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1};
    }

    QString session_;
    QPoint at_;
};

// The whole screen, as GNOME Shell takes it; GNOME 43 takes it only for the owner of the name org.gnome.Screenshot.
inline QImage screenshot() {
    static const bool named = QDBusConnection::sessionBus().registerService(QStringLiteral("org.gnome.Screenshot"));
    if (!named) throw std::runtime_error("cannot own org.gnome.Screenshot");
    // Written by GNOME Shell, as its user.
    const QString file = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quarnello-test-shot.png");
    QDBusMessage take = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    take << false << false << file;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(take, QDBus::Block, 15000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw std::runtime_error("screenshot: " + reply.errorMessage().toStdString());
    }
    QImage image(file);
    QFile::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle round every pixel within `tolerance` of `color` in each channel; empty when none.
inline QRect bounds_of(const QImage& image, QRgb color, int tolerance) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            if (std::abs(qRed(c) - qRed(color)) <= tolerance && std::abs(qGreen(c) - qGreen(color)) <= tolerance &&
                std::abs(qBlue(c) - qBlue(color)) <= tolerance) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// The portal's dialog "Remote desktop" (xdg-desktop-portal-gnome 43): Cancel and Share in its header, and below
// them the switch "Allow remote interaction", off at first; Share is greyed until the switch is on.
struct PortalDialog {
    static constexpr QRgb SHARE_GREYED = qRgb(0x90, 0xB7, 0xE7);
    static constexpr QRgb SHARE_READY = qRgb(0x35, 0x84, 0xE4);
    QPoint share;

    QPoint toggle() const { return share + QPoint(-22, 52); }
    QPoint cancel() const { return share + QPoint(-402, 0); }

    // The dialog on `shot`, with its Share button as `greyed` or ready says; none when it is not there.
    static std::optional<PortalDialog> on(const QImage& shot, bool greyed) {
        const QRect button = bounds_of(shot, greyed ? SHARE_GREYED : SHARE_READY, 6);
        if (button.width() < 60 || button.width() > 120 || button.height() < 25 || button.height() > 45) {
            return std::nullopt;
        }
        return PortalDialog{button.center()};
    }
};

// The place of the program's window on `shot`: the top left corner of its content, where the sidebar's border in
// the accent colour begins (the places in the window are those of DesktopProgram). None when it is not in sight.
inline std::optional<QPoint> program_window(const QImage& shot) {
    const QRect accent = bounds_of(shot, qRgb(0x00, 0x23, 0x85), 0);
    if (accent.width() < 700 || accent.height() < 500) return std::nullopt;
    return accent.topLeft();
}

// The × of the orange remote-access indicator in GNOME's top bar, which ends every remote session; none when the
// indicator is not there.
inline std::optional<QPoint> remote_access_close(const QImage& shot) {
    constexpr int TOP_BAR_HEIGHT = 32;
    const QRect indicator = bounds_of(shot.copy(0, 0, shot.width(), TOP_BAR_HEIGHT), qRgb(0xCD, 0x93, 0x09), 8);
    if (indicator.width() < 40) return std::nullopt;
    return QPoint(indicator.right() - 21, indicator.center().y());
}

// How often Mutter has warned of a press of what its virtual device holds already, or a release of what it does
// not: the mark of events that reached it out of order, or a held key pressed again.
inline int mutter_order_warnings() {
    QFile log(qEnvironmentVariable("QN_TEST_SHELL_LOG"));
    if (!log.open(QIODevice::ReadOnly)) return -1;
    return static_cast<int>(log.readAll().count("Received multiple virtual"));
}

// Waits for the portal's dialog and answers it as a person does: the switch, then Share; or Cancel. Returns
// once the dialog has gone; a failure says what the screen showed.
inline ::testing::AssertionResult answer_portal_dialog(GnomePerson& person, bool share, int timeout_ms = 30000) {
    std::optional<PortalDialog> dialog;
    if (!wait_for([&] { return (dialog = PortalDialog::on(screenshot(), true)).has_value(); }, timeout_ms, 200)) {
        return ::testing::AssertionFailure() << "no dialog of the portal came";
    }
    if (share) {
        // As a person does when the switch did not move: once more. A dialog just drawn may not take a click yet.
        std::optional<PortalDialog> ready;
        for (int tries = 0; tries < 3 && !ready; ++tries) {
            person.click(dialog->toggle());
            wait_for([&] { return (ready = PortalDialog::on(screenshot(), false)).has_value(); }, 2000, 100);
        }
        if (!ready) return ::testing::AssertionFailure() << "the switch did not let Share be clicked";
        person.click(ready->share);
    } else {
        person.click(dialog->cancel());
    }
    if (!wait_for(
            [&] {
                const QImage shot = screenshot();
                return !PortalDialog::on(shot, true) && !PortalDialog::on(shot, false);
            },
            10000, 200)) {
        return ::testing::AssertionFailure() << "the dialog stayed open";
    }
    return ::testing::AssertionSuccess();
}

// Starts `program` as the desktop's user (with-gnome.sh's QN_TEST_RUN_AS), in the environment of the test.
inline void start_as_desktop_user(QProcess& process, const QString& program, const QStringList& args) {
    QStringList command = qEnvironmentVariable("QN_TEST_RUN_AS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << program << args;
    const QString first = command.takeFirst();
    process.start(first, command);
}

// Runs a command as the desktop's user to its end; false when it fails.
inline ::testing::AssertionResult run_as_desktop_user(const QString& program, const QStringList& args) {
    QProcess process;
    start_as_desktop_user(process, program, args);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return ::testing::AssertionFailure() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                                             << process.readAllStandardError().toStdString();
    }
    return ::testing::AssertionSuccess();
}

// The program as the desktop's user starts it (the portal serves no other user's programs), from a copy that user
// can read, on the session bus of with-gnome.sh.
class GnomeProgram {
public:
    GnomeProgram() {
        path_ = qEnvironmentVariable("QN_TEST_SHARED_DIR") + QStringLiteral("/quarnello-neon");
        if (!QFile::exists(path_)) {
            if (!QFile::copy(QStringLiteral(QN_APP_PATH), path_)) throw std::runtime_error("cannot copy the program");
            QFile::setPermissions(path_, QFile::permissions(path_) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the program picks Wayland itself
        process_.setProcessEnvironment(env);
        start_as_user(process_, {});
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (bus == nullptr) throw std::runtime_error("no session bus");
        if (!wait_for([&] { return bus->isServiceRegistered(QStringLiteral("example.quarnello.neon")).value(); },
                      20000)) {
            throw std::runtime_error("the program did not come up: " + errors());
        }
    }
    ~GnomeProgram() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(5000);
    }
    GnomeProgram(const GnomeProgram&) = delete;
    GnomeProgram& operator=(const GnomeProgram&) = delete;

    // What a desktop shortcut runs: `quarnello-neon --key KEY`, as the desktop's user.
    ::testing::AssertionResult key(const char* key_text) {
        QProcess command;
        start_as_user(command, {QStringLiteral("--key"), QString::fromLatin1(key_text)});
        if (!command.waitForFinished(10000) || command.exitCode() != 0) {
            return ::testing::AssertionFailure()
                   << "--key " << key_text << ": " << command.readAllStandardError().toStdString();
        }
        return ::testing::AssertionSuccess();
    }
    // Where the desktop's user finds the program, for a shortcut's command.
    const QString& path() const { return path_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    bool wait_for_exit(int timeout_ms) { return process_.waitForFinished(timeout_ms); }
    // What it wrote on standard error so far; read only now, as nothing runs an event loop for it meanwhile.
    std::string errors() {
        while (running() && process_.waitForReadyRead(200)) {
            errors_ += process_.readAllStandardError().toStdString();
            process_.readAllStandardOutput();
        }
        errors_ += process_.readAllStandardError().toStdString();
        return errors_;
    }

private:
    void start_as_user(QProcess& process, const QStringList& args) const {
        start_as_desktop_user(process, path_, args);
    }

    QString path_;
    QProcess process_;
    std::string errors_;
};

}  // namespace qn::test
