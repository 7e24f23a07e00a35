// GNOME (Mutter) offers neither wlroots' virtual devices nor KWin's fake input: the program goes through the
// RemoteDesktop portal, whose dialog the person answers at the first start. Each test on a private headless GNOME
// Shell (with-gnome.sh), with the probe window, maximized over the program, as the witness of what arrives there.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QThread>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "desktop_program.h"
#include "gnome_desktop.h"
#include "platform/platform_error.h"
#include "platform/wayland/portal_input_synthesizer.h"
#include "platform/wayland/wayland_session.h"
#include "wayland_test_support.h"

namespace qn::test {
namespace {

constexpr std::uint32_t EVDEV_A = 30, EVDEV_SPACE = 57;
// On the maximized probe, away from the dialog's place in the middle.
const QPoint RESTING_POINTER{200, SCREEN_HEIGHT - 100};

// The backend the program would pick here, made by the test itself: the portal, which sends nothing before the
// person has agreed.
TEST(GnomeBackend, ThePortalIsChosenAndSendsNothingUntilThePersonAgrees) {
    std::unique_ptr<WaylandSeatSynthesizer> synthesizer = create_wayland_synthesizer();
    WaylandSeatSynthesizer& chosen = *synthesizer;
    EXPECT_EQ(typeid(chosen), typeid(PortalInputSynthesizer));
    ASSERT_NE(synthesizer->permission(), nullptr);
    EXPECT_FALSE(synthesizer->permission()->granted());
    EXPECT_TRUE(synthesizer->sends_input());
    EXPECT_THROW(synthesizer->click_button(MouseButton::left, 1), InputError);
    EXPECT_THROW(synthesizer->tap_key("a"), InputError);
    EXPECT_NO_THROW(synthesizer->release_button(MouseButton::left)) << "nothing is down, so nothing to let go";
}

// The person and the program; the probe opens once the test has set the program up in its window.
class GnomeProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        person_ = std::make_unique<GnomePerson>();
        // The Activities overview is open after start-up; two Escapes close it.
        person_->tap(EVDEV_ESC);
        QThread::msleep(300);
        person_->tap(EVDEV_ESC);
        program_ = std::make_unique<GnomeProgram>();
        warnings_before_ = mutter_order_warnings();
    }
    void TearDown() override {
        if (HasFailure() && program_) {
            std::cerr << "The program said:\n" << program_->errors();
            QFile log(qEnvironmentVariable("QN_TEST_SHELL_LOG"));
            if (log.open(QIODevice::ReadOnly)) std::cerr << "GNOME Shell said:\n" << log.readAll().toStdString();
        }
        probe_.reset();
        program_.reset();
        person_.reset();
    }

    // The probe, maximized: the pointer rests on it and it has the keyboard focus, so the program's clicks and keys
    // land there; the top bar stays in sight.
    void open_probe() {
        // Inside the window: the corner is its frame's.
        person_->move_to(RESTING_POINTER);
        probe_ = std::make_unique<Probe>(QStringList{QStringLiteral("--maximized")}, [this] {
            person_->move_to(person_->at() + QPoint(person_->at().x() > 10 ? -1 : 1, 0));
        });
        ASSERT_TRUE(probe_->ready()) << probe_->dump();
    }
    // A person's click in the program's window.
    void click_in_window(DesktopProgram::Point at) {
        std::optional<QPoint> origin;
        ASSERT_TRUE(wait_for([&] { return (origin = program_window(screenshot())).has_value(); }, 10000, 200))
            << "the program's window is not in sight";
        person_->click(*origin + QPoint(at.x, at.y));
        QThread::msleep(200);
    }
    void select_mode(DesktopProgram::Point nav) { click_in_window(nav); }
    // After each start that asked: the person agrees, and the pointer goes back onto the probe.
    void share() {
        ASSERT_TRUE(answer_portal_dialog(*person_, true)) << program_->errors();
        person_->move_to(RESTING_POINTER);
    }

    // Counts grow, then stand still for well over the interval once the stop has reached the program.
    int wait_until_still(const std::string& line) {
        int stood = -1;
        EXPECT_TRUE(probe_->wait_until(
            [&] {
                const int now = probe_->count_prefix(line);
                if (now == stood) return true;
                stood = now;
                QThread::msleep(600);
                return false;
            },
            15000))
            << probe_->dump();
        return stood;
    }
    void expect_in_order() {
        EXPECT_EQ(mutter_order_warnings(), warnings_before_)
            << "Mutter saw a press of what was down, or a release of what was up";
    }

    std::unique_ptr<GnomePerson> person_;
    std::unique_ptr<GnomeProgram> program_;
    std::unique_ptr<Probe> probe_;
    int warnings_before_ = 0;
};

TEST_F(GnomeProgramTest, ShareThenClicksReachTheProbeAndTheStopKeyEndsThem) {
    open_probe();
    ASSERT_TRUE(program_->key("f6"));
    share();
    ASSERT_TRUE(probe_->wait_until([&] { return probe_->count("button-press 1") >= 5; })) << probe_->dump();
    ASSERT_TRUE(program_->key("f7"));
    const int clicks = wait_until_still("button-press 1");
    EXPECT_EQ(probe_->count("button-release 1"), clicks);

    // The permission holds: the next start asks no more.
    ASSERT_TRUE(program_->key("f6"));
    EXPECT_TRUE(probe_->wait_until([&] { return probe_->count("button-press 1") >= clicks + 3; })) << probe_->dump();
    ASSERT_TRUE(program_->key("f7"));
    EXPECT_EQ(probe_->count("button-release 1"), wait_until_still("button-press 1"));
    expect_in_order();
}

TEST_F(GnomeProgramTest, KeyClickerKeysReachTheFocusedProbe) {
    select_mode(DesktopProgram::NAV_KEY_CLICKER);
    open_probe();
    ASSERT_TRUE(program_->key("f10"));
    share();
    ASSERT_TRUE(probe_->wait_until([&] { return probe_->count("key-press 65 a") >= 5; })) << probe_->dump();
    ASSERT_TRUE(program_->key("f11"));
    const int keys = wait_until_still("key-press 65 a");
    EXPECT_EQ(probe_->count("key-release 65 a"), keys);
    expect_in_order();
}

// The person's keyboard layout, as GNOME Settings sets it; GNOME Shell hands every client the new keymap.
::testing::AssertionResult set_layout(const char* layout) {
    return run_as_desktop_user(
        QStringLiteral("gsettings"),
        {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.input-sources"), QStringLiteral("sources"),
         QStringLiteral("[('xkb', '%1')]").arg(QLatin1String(layout))});
}

// Red text in the status line under START and STOPP: the run says that its key does not type (a run that types
// shows its status in the accent colour).
bool status_is_alert(const QImage& shot) {
    const std::optional<QPoint> origin = program_window(shot);
    if (!origin) return false;
    const QRect status_line(origin->x() + 150, origin->y() + 400, 600, 45);
    return bounds_of(shot.copy(status_line), qRgb(0xFF, 0x00, 0x44), 40).width() > 20;
}

// Mutter types only what its current layout has. A key whose character the layout lacks sends nothing and says so
// in the window; once the layout has it, the same key types.
TEST_F(GnomeProgramTest, AKeyOffTheLayoutSaysSoAndTypesOnceTheLayoutHasIt) {
    constexpr std::uint32_t EVDEV_SEMICOLON = 39;  // "ö" on the German layout
    ASSERT_TRUE(set_layout("de"));
    QThread::msleep(1000);
    select_mode(DesktopProgram::NAV_KEY_CLICKER);
    click_in_window(DesktopProgram::SETTINGS_FIELD);
    person_->tap(EVDEV_SEMICOLON);
    click_in_window(DesktopProgram::BACKGROUND);
    ASSERT_TRUE(set_layout("us"));
    QThread::msleep(1000);

    open_probe();
    ASSERT_TRUE(program_->key("f10"));
    share();
    probe_->wait_until([] { return false; }, 1500);
    EXPECT_EQ(probe_->count_prefix("key-press"), 0) << probe_->dump();
    probe_.reset();
    EXPECT_TRUE(wait_for([] { return status_is_alert(screenshot()); }, 5000, 200))
        << "the status line does not say that the key does not type";
    ASSERT_TRUE(program_->key("f11"));

    ASSERT_TRUE(set_layout("de"));
    QThread::msleep(1000);
    open_probe();
    ASSERT_TRUE(program_->key("f10"));
    EXPECT_TRUE(probe_->wait_until([&] { return probe_->count_prefix("key-press 214") >= 3; })) << probe_->dump();
    probe_.reset();
    EXPECT_FALSE(status_is_alert(screenshot())) << "a run that types says nothing is wrong";
    ASSERT_TRUE(program_->key("f11"));
    expect_in_order();
}

// At 1 ms the portal takes fewer clicks than the run makes, and the sender's queue fills up. The stop drops what
// still waits there: no more than the few clicks on their way come after it.
TEST_F(GnomeProgramTest, AtOneMillisecondTheStopLeavesNoQueueOfClicksBehind) {
    constexpr std::uint32_t EVDEV_END = 107, EVDEV_BACKSPACE = 14, EVDEV_1 = 2;
    click_in_window(DesktopProgram::MS_FIELD);
    person_->tap(EVDEV_END);
    for (int i = 0; i < 5; ++i) person_->tap(EVDEV_BACKSPACE);
    person_->tap(EVDEV_1);
    click_in_window(DesktopProgram::BACKGROUND);
    open_probe();
    ASSERT_TRUE(program_->key("f6"));
    share();
    ASSERT_TRUE(probe_->wait_until([&] { return probe_->count("button-press 1") >= 5000; }, 30000)) << probe_->dump();
    ASSERT_TRUE(program_->key("f7"));
    probe_->wait_until([] { return false; }, 1);  // what had arrived by then
    const int at_stop = probe_->count("button-press 1");
    const int clicks = wait_until_still("button-press 1");
    EXPECT_LE(clicks - at_stop, 40) << "clicks after the stop";
    EXPECT_EQ(probe_->count("button-release 1"), clicks);
    expect_in_order();
}

// The README's way to the start and stop keys on GNOME: custom shortcuts, set with gsettings, which GNOME's
// media-keys daemon runs when the person presses F6 and F7.
TEST_F(GnomeProgramTest, TheDesktopsCustomShortcutsStartAndStop) {
    const QString schema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    const QString base = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
    const QString gsettings = QStringLiteral("gsettings");
    ASSERT_TRUE(run_as_desktop_user(gsettings, {QStringLiteral("set"), schema, QStringLiteral("custom-keybindings"),
                                                QStringLiteral("['%1neon-f6/', '%1neon-f7/']").arg(base)}));
    for (const char* key : {"f6", "f7"}) {
        const QString path = base + QStringLiteral("neon-%1/").arg(QLatin1String(key));
        const QString entry = schema + QStringLiteral(".custom-keybinding:") + path;
        const QString name = QString::fromLatin1(key).toUpper();
        ASSERT_TRUE(run_as_desktop_user(gsettings, {QStringLiteral("set"), entry, QStringLiteral("name"),
                                                    QStringLiteral("Quarnello NEON ") + name}));
        ASSERT_TRUE(run_as_desktop_user(gsettings, {QStringLiteral("set"), entry, QStringLiteral("command"),
                                                    program_->path() + QStringLiteral(" --key ") + key}));
        ASSERT_TRUE(run_as_desktop_user(gsettings, {QStringLiteral("set"), entry, QStringLiteral("binding"), name}));
    }
    QProcess media_keys;
    start_as_desktop_user(media_keys, QStringLiteral("/usr/libexec/gsd-media-keys"), {});
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(wait_for(
        [&] { return bus->isServiceRegistered(QStringLiteral("org.gnome.SettingsDaemon.MediaKeys")).value(); }, 20000));
    QThread::msleep(1000);  // its keys taken from GNOME Shell
    open_probe();

    constexpr std::uint32_t EVDEV_F6 = 64, EVDEV_F7 = 65;
    person_->tap(EVDEV_F6);
    share();
    ASSERT_TRUE(probe_->wait_until([&] { return probe_->count("button-press 1") >= 3; })) << probe_->dump();
    person_->tap(EVDEV_F7);
    const int clicks = wait_until_still("button-press 1");
    EXPECT_EQ(probe_->count("button-release 1"), clicks);
    EXPECT_EQ(probe_->count_prefix("key-press 16777269"), 0) << "F6 reached the window too";
    media_keys.terminate();
    media_keys.waitForFinished(5000);
}

TEST_F(GnomeProgramTest, CancelStartsNothingAndTheNextStartAsksAgain) {
    open_probe();
    ASSERT_TRUE(program_->key("f6"));
    ASSERT_TRUE(answer_portal_dialog(*person_, false));
    person_->move_to(RESTING_POINTER);
    probe_->wait_until([] { return false; }, 1500);
    EXPECT_EQ(probe_->count("button-press 1"), 0) << probe_->dump();

    ASSERT_TRUE(program_->key("f6"));
    share();
    EXPECT_TRUE(probe_->wait_until([&] { return probe_->count("button-press 1") >= 3; })) << probe_->dump();
    ASSERT_TRUE(program_->key("f7"));
}

// The × of GNOME's remote-access indicator ends the permission: the run stops at once, and the next start asks
// again.
TEST_F(GnomeProgramTest, TheIndicatorsCloseStopsTheRunAndTheNextStartAsksAgain) {
    open_probe();
    ASSERT_TRUE(program_->key("f6"));
    share();
    ASSERT_TRUE(probe_->wait_until([&] { return probe_->count("button-press 1") >= 3; })) << probe_->dump();

    std::optional<QPoint> close;
    ASSERT_TRUE(wait_for([&] { return (close = remote_access_close(screenshot())).has_value(); }, 5000, 200));
    person_->click_to_end_sessions(*close);
    const int clicks = wait_until_still("button-press 1");
    EXPECT_EQ(probe_->count("button-release 1"), clicks);

    ASSERT_TRUE(program_->key("f6"));
    share();
    EXPECT_TRUE(probe_->wait_until([&] { return probe_->count("button-press 1") >= clicks + 3; })) << probe_->dump();
    ASSERT_TRUE(program_->key("f7"));
}

// The × takes the session's keyboard from the seat; the next session brings one again. The program follows the
// layout the person set meanwhile: the held-for-typing z of Key Clicker types z on the German layout too, where it
// lies on another key.
TEST_F(GnomeProgramTest, AfterTheIndicatorsCloseTheNextRunTypesOnTheLayoutSetMeanwhile) {
    constexpr std::uint32_t EVDEV_Z = 44;  // z on the US layout, y on the German one
    select_mode(DesktopProgram::NAV_KEY_CLICKER);
    click_in_window(DesktopProgram::SETTINGS_FIELD);
    person_->tap(EVDEV_Z);
    click_in_window(DesktopProgram::BACKGROUND);
    open_probe();
    ASSERT_TRUE(program_->key("f10"));
    share();
    ASSERT_TRUE(probe_->wait_until([&] { return probe_->count("key-press 90 z") >= 3; })) << probe_->dump();

    std::optional<QPoint> close;
    ASSERT_TRUE(wait_for([&] { return (close = remote_access_close(screenshot())).has_value(); }, 5000, 200));
    person_->click_to_end_sessions(*close);
    const int keys = wait_until_still("key-press 90 z");
    ASSERT_TRUE(set_layout("de"));
    QThread::msleep(1000);

    ASSERT_TRUE(program_->key("f10"));
    share();
    EXPECT_TRUE(probe_->wait_until([&] { return probe_->count("key-press 90 z") >= keys + 3; })) << probe_->dump();
    ASSERT_TRUE(program_->key("f11"));
    wait_until_still("key-press 90 z");
    EXPECT_EQ(probe_->count_prefix("key-press 89"), 0) << "the program typed y for z on the new layout\n"
                                                       << probe_->dump();
}

// A start from the window itself hands GNOME the window as the dialog's parent (xdg-foreign): GNOME Shell shows the
// dialog as the window's own, attached to it, and dims the window meanwhile. A start from another window does
// not, as GNOME gives the focus to a dialog's parent when the dialog closes.
TEST_F(GnomeProgramTest, TheDialogBelongsToTheWindowOnlyWhenStartedThere) {
    ASSERT_TRUE(wait_for([&] { return program_window(screenshot()).has_value(); }, 10000, 200));
    click_in_window(DesktopProgram::START);
    QImage shot;
    ASSERT_TRUE(wait_for([&] { return PortalDialog::on(shot = screenshot(), true).has_value(); }, 30000, 200));
    EXPECT_FALSE(program_window(shot).has_value()) << "the window is not dimmed under its dialog";
    ASSERT_TRUE(answer_portal_dialog(*person_, false));
    EXPECT_TRUE(wait_for([&] { return program_window(screenshot()).has_value(); }, 5000, 200));

    open_probe();
    ASSERT_TRUE(program_->key("f6"));
    ASSERT_TRUE(wait_for([&] { return PortalDialog::on(screenshot(), true).has_value(); }, 30000, 200));
    probe_.reset();  // the window in sight again
    EXPECT_TRUE(wait_for(
        [&] {
            shot = screenshot();
            return PortalDialog::on(shot, true) && program_window(shot);
        },
        5000, 200))
        << "the dialog of a start from elsewhere belongs to the window";
    ASSERT_TRUE(answer_portal_dialog(*person_, false));
}

// Key Holder's first run begins once the person has clicked Share, and GNOME answers while its dialog may still
// have the keyboard focus (seen either way round here): its press must wait until the dialog has gone and the
// focus is back on the window the person works in, or it goes down in the closing dialog and reaches the window
// only as a key held when it gets the focus, which is no press. (Started by START, the keys go to the program's
// own window, which takes no input of the program's own.)
TEST_F(GnomeProgramTest, KeyHolderRightAfterShareReachesTheWindowWithTheFocusAsAPress) {
    select_mode(DesktopProgram::NAV_KEY_HOLDER);
    click_in_window(DesktopProgram::HOLDER_KEYS_FIELD);
    person_->tap(EVDEV_A);
    click_in_window(DesktopProgram::BACKGROUND);
    open_probe();
    ASSERT_TRUE(program_->key("f3"));
    share();
    EXPECT_TRUE(probe_->wait_until([&] { return probe_->count("key-press 65 a") == 1; })) << probe_->dump();
    ASSERT_TRUE(program_->key("f4"));
    EXPECT_TRUE(probe_->wait_until([&] { return probe_->count("key-release 65 a") == 1; })) << probe_->dump();
    expect_in_order();
}

// However a hold ends, Mutter has nothing of the program's down afterwards: what the holder pressed reaches the
// probe as released.
struct Holder {
    const char* name;
    DesktopProgram::Point nav;
    const char* start_key;
    const char* stop_key;
    std::vector<std::string> pressed;  // the probe's lines: each goes down, and must come up
};
const Holder HOLDERS[] = {
    {"MouseHolder", DesktopProgram::NAV_MOUSE_HOLDER, "f8", "f9", {"button-press 1"}},
    {"KeyHolder", DesktopProgram::NAV_KEY_HOLDER, "f3", "f4", {"key-press 65 a", "key-press 32"}},
};
enum class End { stop_key, terminate, kill };
struct Ending {
    const char* name;
    End how;
};
const Ending ENDINGS[] = {{"StopKey", End::stop_key}, {"Terminated", End::terminate}, {"Killed", End::kill}};
void PrintTo(const Holder& holder, std::ostream* os) { *os << holder.name; }
void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

std::string released(const std::string& pressed) { return "key-release" + pressed.substr(pressed.find(' ')); }

class GnomeHolderTest : public GnomeProgramTest, public ::testing::WithParamInterface<std::tuple<Holder, Ending>> {};

TEST_P(GnomeHolderTest, LeavesNothingDown) {
    const Holder& holder = std::get<0>(GetParam());
    const End end = std::get<1>(GetParam()).how;
    select_mode(holder.nav);
    if (holder.pressed.size() > 1) {
        // A click in Key Holder's field lists key after key.
        click_in_window(DesktopProgram::HOLDER_KEYS_FIELD);
        person_->tap(EVDEV_A);
        person_->tap(EVDEV_SPACE);
        click_in_window(DesktopProgram::BACKGROUND);
    }
    open_probe();
    // The permission first, with a hold of its own, so that what is counted below is one run's, started with the
    // permission already there.
    ASSERT_TRUE(program_->key(holder.start_key));
    share();
    QThread::msleep(500);
    ASSERT_TRUE(program_->key(holder.stop_key));
    probe_->wait_until([] { return false; }, 1000);
    std::map<std::string, int> before;
    const auto since = [&](const std::string& line) { return probe_->count_prefix(line) - before[line]; };
    const auto up_of = [](const std::string& line) {
        return line.rfind("button", 0) == 0 ? std::string("button-release 1") : released(line);
    };
    for (const std::string& line : holder.pressed) {
        before[line] = probe_->count_prefix(line);
        before[up_of(line)] = probe_->count_prefix(up_of(line));
    }

    ASSERT_TRUE(program_->key(holder.start_key));
    for (const std::string& line : holder.pressed) {
        ASSERT_TRUE(probe_->wait_until([&] { return since(line) >= 1; })) << line << probe_->dump();
    }
    probe_->wait_until([] { return false; }, 500);  // well within the hold
    for (const std::string& line : holder.pressed) {
        EXPECT_EQ(since(up_of(line)), 0) << up_of(line) << " before the end\n" << probe_->dump();
        // Pressed once: a key held is not pressed again, which Mutter would ignore with a warning.
        EXPECT_EQ(since(line), 1) << probe_->dump();
    }

    switch (end) {
        case End::stop_key:
            ASSERT_TRUE(program_->key(holder.stop_key));
            break;
        case End::terminate:
            ::kill(static_cast<pid_t>(program_->pid()), SIGTERM);
            EXPECT_TRUE(program_->wait_for_exit(10000));
            break;
        case End::kill:
            ::kill(static_cast<pid_t>(program_->pid()), SIGKILL);
            EXPECT_TRUE(program_->wait_for_exit(10000));
            break;
    }
    for (const std::string& line : holder.pressed) {
        EXPECT_TRUE(probe_->wait_until([&] { return since(up_of(line)) == 1; }, 10000))
            << up_of(line) << " did not come\n"
            << probe_->dump() << program_->errors();
    }
    expect_in_order();
}

INSTANTIATE_TEST_SUITE_P(Holders, GnomeHolderTest,
                         ::testing::Combine(::testing::ValuesIn(HOLDERS), ::testing::ValuesIn(ENDINGS)),
                         [](const ::testing::TestParamInfo<std::tuple<Holder, Ending>>& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qn::test
