#pragma once

// The real program on the private sway of with-sway.sh, used as a person uses it: sway's own cursor moves and
// clicks in the window, a keyboard of the caller's presses keys, and the desktop's bindings hand those keys to
// the program as its shortcut commands. With `trace`, libwayland writes every request the program sends
// (WAYLAND_DEBUG=client): the button and key requests of its virtual devices tell what it did, and when.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_input_synthesizer.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace qn::test {

// Runs a command to its end; throws when it fails.
inline QByteArray run_tool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error(program.toStdString() + " " + args.join(' ').toStdString() + ": " +
                                 process.readAllStandardError().toStdString());
    }
    return process.readAllStandardOutput();
}

inline QByteArray sway_command(const QString& command) { return run_tool(QStringLiteral("swaymsg"), {command}); }

// The person's mouse, for its moves: while a button is down (one the program holds) sway's cursor commands move
// the cursor but tell the window nothing, where a pointer device's motion reaches it as a real mouse's does.
class PersonsMouse {
public:
    PersonsMouse() {
        manager_ =
            static_cast<zwlr_virtual_pointer_manager_v1*>(client_.bind(zwlr_virtual_pointer_manager_v1_interface, 1));
        if (manager_ == nullptr) throw std::runtime_error("no virtual pointer on this compositor");
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, client_.seat());
        client_.roundtrip();
    }
    ~PersonsMouse() {
        zwlr_virtual_pointer_v1_destroy(pointer_);
        zwlr_virtual_pointer_manager_v1_destroy(manager_);
        client_.roundtrip();
    }
    PersonsMouse(const PersonsMouse&) = delete;
    PersonsMouse& operator=(const PersonsMouse&) = delete;

    // To a place of the 1280x720 output of with-sway.sh; back once sway has taken it.
    void move_to(int x, int y) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, 0, static_cast<std::uint32_t>(x),
                                                static_cast<std::uint32_t>(y), 1280, 720);
        zwlr_virtual_pointer_v1_frame(pointer_);
        client_.roundtrip();
    }

private:
    WaylandClient client_;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

// One button or key event the program sent through its virtual devices.
struct SentInput {
    double ms = 0;  // libwayland's clock, at the send
    bool button = false;
    std::uint32_t code = 0;  // evdev code: 272 the left button, 87 F11
    bool down = false;
};

class SwayProgram {
public:
    // Places in the window, from its top-left corner inside the border; the window has a fixed size.
    struct Point {
        int x;
        int y;
    };
    static constexpr Point START{372, 367};
    static constexpr Point STOPP{677, 367};
    static constexpr Point START_FILL{250, 367};  // left of its letters
    static constexpr Point BELOW_START{250, 400};
    static constexpr Point NAV_MOUSE_CLICKER{185, 135};
    static constexpr Point NAV_MOUSE_HOLDER{185, 185};
    static constexpr Point NAV_KEY_CLICKER{185, 235};
    static constexpr Point NAV_KEY_HOLDER{185, 285};
    static constexpr int NAV_FILL_X = 22;             // left of the text, and away from the pointer that clicked
    static constexpr Point SETTINGS_FIELD{525, 194};  // the mouse-button menu, or Key Clicker's action-key field
    static constexpr Point MS_FIELD{772, 126};
    static constexpr Point STOP_FIELD{636, 291};  // the stop key
    static constexpr Point BACKGROUND{525, 45};
    static constexpr Point HOLDER_KEYS_FIELD{346, 198};  // Key Holder's: a click in it lists key after key
    static constexpr Point HOLD_SLIDER{408, 129};        // the hold time's handle at its first 5 s
    static constexpr std::uint32_t ACCENT = 0x002385;    // START's fill and the selected mode's

    // A person's click on a mode's button, which then shows as selected.
    bool select_mode(Point nav) {
        click(nav);
        return wait_until([&] { return pixel({NAV_FILL_X, nav.y}) == ACCENT; }, 5000);
    }

    SwayProgram(const char* program_path, bool trace) : program_path_(QString::fromLocal8Bit(program_path)) {
        // The compositor runs the bindings as its own user, who may not reach the build tree.
        command_ = QString::fromLocal8Bit(std::getenv("QN_TEST_SHARED_DIR")) + QStringLiteral("/quarnello-neon");
        if (!QFile::exists(command_)) {
            if (!QFile::copy(program_path_, command_)) throw std::runtime_error("cannot copy the program");
            QFile::setPermissions(command_,
                                  QFile::permissions(command_) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the program picks Wayland itself
        if (trace) env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program_path_, QStringList{});
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (bus == nullptr) throw std::runtime_error("no session bus");
        const QString service = QStringLiteral("example.quarnello.neon");
        if (!wait_until([&] { return bus->isServiceRegistered(service).value(); }, 15000)) {
            throw std::runtime_error("the program did not come up: " + errors());
        }
        // Placed and drawn once START shows its fill and the window's black below it; sway moves the window
        // down while it adds the title bar.
        if (!wait_until([&] { return find_window() && pixel(START_FILL) == ACCENT && pixel(BELOW_START) == 0; },
                        10000)) {
            throw std::runtime_error("no window on sway, or START is not where the test expects it");
        }
    }
    ~SwayProgram() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            // Gone before the next test starts its copy, which would otherwise find this one and end at once.
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    SwayProgram(const SwayProgram&) = delete;
    SwayProgram& operator=(const SwayProgram&) = delete;

    // The desktop binds `key` (sway's name) to the program's shortcut command for `key_text`.
    void bind(const QString& key, const QString& key_text) {
        sway_command(QStringLiteral("bindsym --no-repeat %1 exec %2 --key %3").arg(key, command_, key_text));
    }

    void point_at(Point at) { sway_command(QStringLiteral("seat - cursor set %1 %2").arg(x_ + at.x).arg(y_ + at.y)); }
    // The way there by the person's mouse, which the window hears even while the program holds a button.
    void move_by_mouse(Point at) {
        if (!mouse_) mouse_ = std::make_unique<PersonsMouse>();
        mouse_->move_to(x_ + at.x, y_ + at.y);
    }
    // A person's click: the pointer moves there and stays. Press and release in one command, so none of the
    // program's own clicks falls between them.
    void click(Point at) {
        sway_command(QStringLiteral("seat - cursor set %1 %2; seat - cursor press button1; seat - cursor release "
                                    "button1")
                         .arg(x_ + at.x)
                         .arg(y_ + at.y));
    }

    // A person's close through the desktop, as sway's close binding does it.
    void close_window() { sway_command(QStringLiteral("[app_id=quarnello-neon] kill")); }
    // True once the program has ended by itself, cleanly; its trace is then read to the last line.
    bool wait_for_exit(int timeout_ms) {
        const bool ended = wait_until([&] { return !running(); }, timeout_ms);
        read_trace();
        return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    // The screen's pixels in a part of the window, row by row, three bytes (RGB) each; the pointer shows in them.
    QByteArray grab(Point at, int width, int height) const {
        const QByteArray ppm = run_tool(
            QStringLiteral("grim"),
            {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-g"),
             QStringLiteral("%1,%2 %3x%4").arg(x_ + at.x).arg(y_ + at.y).arg(width).arg(height), QStringLiteral("-")});
        return ppm.right(static_cast<qsizetype>(width) * height * 3);  // after the header
    }
    // The colour at a place in the window, as 0xRRGGBB.
    std::uint32_t pixel(Point at) const {
        const QByteArray rgb = grab(at, 1, 1);
        if (rgb.size() < 3) return 0xFFFFFFFF;
        const auto byte = [&](int i) { return std::uint32_t{static_cast<std::uint8_t>(rgb[i])}; };
        return (byte(0) << 16) | (byte(1) << 8) | byte(2);
    }

    // Everything the program sent through its virtual devices so far.
    const std::vector<SentInput>& sent() {
        read_trace();
        return sent_;
    }
    int count(bool button, std::uint32_t code, bool down) {
        int n = 0;
        for (const SentInput& s : sent()) n += s.button == button && s.code == code && s.down == down ? 1 : 0;
        return n;
    }
    // The last event the program sent for that button or key was a press.
    bool held(bool button, std::uint32_t code) {
        bool down = false;
        for (const SentInput& s : sent()) down = s.button == button && s.code == code ? s.down : down;
        return down;
    }
    // The trace's buttons and keys, a line each, for a failure's message.
    std::string sent_text() {
        std::string text;
        for (const SentInput& s : sent()) {
            text += std::to_string(s.ms) + (s.button ? " button " : " key ") + std::to_string(s.code) +
                    (s.down ? " down\n" : " up\n");
        }
        return text;
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    qint64 pid() const { return process_.processId(); }
    std::string errors() {
        read_trace();
        return other_lines_;
    }

    // Reads the program's output all the while, so a full pipe never holds the program up.
    bool wait_until(const std::function<bool()>& done, int timeout_ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeout_ms) return false;
            read_trace(50);
        }
        return true;
    }
    void pause(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) read_trace(20);
    }

private:
    bool find_window() {
        const QJsonDocument tree = QJsonDocument::fromJson(
            run_tool(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}));
        std::function<bool(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (node.value(QStringLiteral("app_id")).toString() == QStringLiteral("quarnello-neon")) {
                const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
                const QJsonObject inner = node.value(QStringLiteral("window_rect")).toObject();
                x_ = rect.value(QStringLiteral("x")).toInt() + inner.value(QStringLiteral("x")).toInt();
                y_ = rect.value(QStringLiteral("y")).toInt() + inner.value(QStringLiteral("y")).toInt();
                return node.value(QStringLiteral("focused")).toBool();
            }
            for (const char* list : {"nodes", "floating_nodes"}) {
                for (const QJsonValue child : node.value(QLatin1String(list)).toArray()) {
                    if (walk(child.toObject())) return true;
                }
            }
            return false;
        };
        return walk(tree.object());
    }

    void read_trace(int wait_ms = 0) {
        // "[12345.678]  -> zwlr_virtual_pointer_v1@17.button(12345, 272, 1)"
        static const QRegularExpression request(QStringLiteral(
            R"(^\[\s*(\d+\.\d+)\]\s+-> (zwlr_virtual_pointer_v1@\d+\.button|zwp_virtual_keyboard_v1@\d+\.key)\(\d+, (\d+), (\d+)\))"));
        if (process_.state() != QProcess::NotRunning) process_.waitForReadyRead(wait_ms);
        pending_ += process_.readAll();
        qsizetype end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 1);
            const QRegularExpressionMatch m = request.match(line);
            if (m.hasMatch()) {
                sent_.push_back({m.captured(1).toDouble(), m.captured(2).startsWith(QLatin1String("zwlr")),
                                 m.captured(3).toUInt(), m.captured(4).toUInt() == 1});
            } else if (!line.contains(QLatin1String("@")) || !line.startsWith(QLatin1Char('['))) {
                other_lines_ += line.toStdString() + "\n";
            }
        }
    }

    std::unique_ptr<PersonsMouse> mouse_;
    QString program_path_;
    QString command_;
    QProcess process_;
    int x_ = 0;
    int y_ = 0;
    QByteArray pending_;
    std::vector<SentInput> sent_;
    std::string other_lines_;
};

// A fixture with the person's keyboard and the program, traced. The keyboard comes first, so the seat has a
// keyboard before the window maps.
template <typename Base = ::testing::Test>
class SwayProgramTest : public Base {
protected:
    void SetUp() override {
        keyboard_ = std::make_unique<WaylandInputSynthesizer>();
        program_ = std::make_unique<SwayProgram>(QN_APP_PATH, true);
    }
    void TearDown() override {
        program_.reset();
        keyboard_.reset();
    }

    std::unique_ptr<WaylandInputSynthesizer> keyboard_;
    std::unique_ptr<SwayProgram> program_;
};

}  // namespace qn::test
