// The program on a desktop as people have it: a real window manager (openbox, xfwm4) with its default bindings,
// which holds clicks on a window back and replays them, and binds keys of its own. The program's own clicks land
// where the person leaves the pointer, and its keys reach the program the person works in, whole.
#include "key_window_fixture.h"
#include "window_manager_session.h"

// After gtest (through the fixtures): Xlib's macros (None, Bool, Status) break its templates.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace qn::test {
namespace {

enum class Rest { stopp, mode_button, button_menu, start_field };

struct OwnClickRow {
    const char* rule;
    Rest rest;
    const char* ms;  // typed into the interval's Ms field, or nullptr for the 100 ms default
    int clicks;      // the run must reach these with the pointer resting there
};

void PrintTo(const OwnClickRow& row, std::ostream* out) { *out << row.rule; }

// Counts the windows the toolkit maps for popups (a menu's list) while it runs.
class PopupWatch {
public:
    PopupWatch() : display_(XOpenDisplay(nullptr)) {
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~PopupWatch() { XCloseDisplay(display_); }
    PopupWatch(const PopupWatch&) = delete;
    PopupWatch& operator=(const PopupWatch&) = delete;
    int popups() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == MapNotify && e.xmap.override_redirect) ++popups_;
        }
        return popups_;
    }

private:
    Display* display_;
    int popups_ = 0;
};

class OwnClicksUnderWindowManager : public KeyCaptureWindowTest, public ::testing::WithParamInterface<OwnClickRow> {
protected:
    // The place a row leaves the pointer on.
    Point rest_point() {
        switch (GetParam().rest) {
            case Rest::stopp:
                return buttons_->stopp;
            case Rest::mode_button:
                return mode_button(1);
            case Rest::button_menu:
                // The settings card's one widget in Mouse Clicker, between the interval card and the hotkey card.
                return {fields_->start.centre.x + 150, fields_->start.top_left.y - 82};
            case Rest::start_field:
                return fields_->start.centre;
        }
        return {};
    }
    // The centre of the navigation button `steps` below Mouse Clicker's, which is selected.
    Point mode_button(int steps) {
        const Screenshot shot = x_->grab(window_);
        int top = -1;
        for (int y = 60; y < shot.height && top < 0; ++y) {
            if (shot.at(NAV_SAMPLE_X, y) == rgb(ACCENT)) top = y;
        }
        int bottom = top;
        while (bottom + 1 < shot.height && shot.at(NAV_SAMPLE_X, bottom + 1) == rgb(ACCENT)) ++bottom;
        return {NAV_SAMPLE_X, (top + bottom) / 2 + steps * (bottom - top + 1) * 5 / 4};
    }
};

// The run goes on at its pace wherever the pointer rests; nothing in the window acts on its clicks: STOPP does not
// stop, a mode button does not switch, the button menu does not open, the key field does not start to capture.
// The person's stop key ends it.
TEST_P(OwnClicksUnderWindowManager, RunGoesOnAndNothingInTheWindowActsOnItsClicks) {
    const OwnClickRow& row = GetParam();
    if (row.ms != nullptr) {
        const std::optional<FieldPlace> ms = find_ms_field(x_->grab(window_), fields_->start.top_left.y);
        ASSERT_TRUE(ms) << "no interval fields above the key fields";
        ASSERT_NO_FATAL_FAILURE(enter_field(*ms));
        ASSERT_EQ(run_command(std::string("xdotool key ctrl+a type ") + row.ms), 0);
        leave_field(*ms);
    }
    const Point mouse_clicker = mode_button(0);
    const Point rest = rest_point();
    PopupWatch popups;
    ASSERT_NO_FATAL_FAILURE(point_at(rest));
    recorder_->clear();
    key("F6");
    EXPECT_TRUE(recorder_->wait_for([&](const std::vector<XiRecord>& r) { return left_presses(r) >= row.clicks; }, 60s))
        << "the run stopped after " << left_presses(recorder_->records()) << " clicks with the pointer on its window\n"
        << app_->err();
    expect_f7_stops();
    EXPECT_EQ(popups.popups(), 0) << "a menu opened under the program's clicks";
    x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
    EXPECT_TRUE(wait_for_color(mouse_clicker, ACCENT)) << "the mode changed under the program's clicks";
    // A key field that our clicks put into capture would take the person's next key as the start key.
    key("Escape");
    EXPECT_TRUE(starts_clicking("F6", 10s)) << "F6 no longer starts: the field took a key";
    expect_f7_stops();
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnClicksUnderWindowManager,
                         ::testing::Values(OwnClickRow{"on_stopp_at_100_ms", Rest::stopp, nullptr, 20},
                                           OwnClickRow{"on_stopp_at_1_ms", Rest::stopp, "1", 2000},
                                           OwnClickRow{"on_a_mode_button_at_100_ms", Rest::mode_button, nullptr, 20},
                                           OwnClickRow{"on_a_mode_button_at_1_ms", Rest::mode_button, "1", 2000},
                                           OwnClickRow{"on_the_button_menu_at_100_ms", Rest::button_menu, nullptr, 20},
                                           OwnClickRow{"on_the_button_menu_at_1_ms", Rest::button_menu, "1", 2000},
                                           OwnClickRow{"on_the_start_key_field_at_100_ms", Rest::start_field, nullptr,
                                                       20},
                                           OwnClickRow{"on_the_start_key_field_at_1_ms", Rest::start_field, "1", 2000}),
                         [](const auto& info) { return std::string(info.param.rule); });

// Keys the program sends while the person works in another program.
class KeysToAnotherProgram : public KeyCaptureWindowTest {
protected:
    // Puts `key_name` into the action-key field of the key mode `mode`.
    void set_up_mode(int mode, const std::string& key_name) {
        ASSERT_NO_FATAL_FAILURE(select_mode(mode));
        ASSERT_NO_FATAL_FAILURE(capture_in(*action_, key_name));
        probe_ = std::make_unique<ProbeWindow>();
        ASSERT_TRUE(probe_->activate()) << "the probe window did not get the focus";
        recorder_->clear();
    }
    int raw(XiRecord::Type type, KeySym sym) { return count(recorder_->records(), type, keycode(sym)); }
    unsigned keycode(KeySym sym) { return XKeysymToKeycode(x_->display(), sym); }
    // Waits until the server has seen `n` more presses of `keycode` than now.
    bool more_presses(unsigned code, int n) {
        const int now = count(recorder_->records(), XiRecord::Type::key_press, code);
        return recorder_->wait_for(
            [&](const std::vector<XiRecord>& r) { return count(r, XiRecord::Type::key_press, code) >= now + n; }, 20s);
    }
    // Once the server has seen every one of them, the probe got as many presses and releases of `code` as the
    // server made.
    void expect_probe_got_every(unsigned code) {
        const int presses = count(recorder_->records(), XiRecord::Type::key_press, code);
        const int releases = count(recorder_->records(), XiRecord::Type::key_release, code);
        const auto got = [&](const std::vector<ProbeEvent>& events, ProbeEvent::Type type) {
            return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const ProbeEvent& e) {
                return e.type == type && e.keycode == code;
            }));
        };
        probe_->wait_for([&](const std::vector<ProbeEvent>& e) {
            return got(e, ProbeEvent::Type::press) >= presses && got(e, ProbeEvent::Type::release) >= releases;
        });
        const std::vector<ProbeEvent> events = probe_->events();
        EXPECT_EQ(got(events, ProbeEvent::Type::press), presses) << "presses of keycode " << code << " were swallowed";
        EXPECT_EQ(got(events, ProbeEvent::Type::release), releases)
            << "releases of keycode " << code << " were swallowed";
    }
    // Whether presses of `code` stop coming: none for half a second, within ten. Unlike goes_quiet() it keeps
    // the records.
    bool presses_end(unsigned code) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        int before = -1;
        do {
            const int now = count(recorder_->records(), XiRecord::Type::key_press, code);
            if (now == before) return true;
            before = now;
            std::this_thread::sleep_for(500ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    std::unique_ptr<ProbeWindow> probe_;
};

// The start key held down for a while: its grab must take none of the keys the run sends meanwhile, and the
// window the person works in gets neither the start key nor the stop key.
TEST_F(KeysToAnotherProgram, KeyClickerStartedByAHeldStartKeyTypesEveryTap) {
    ASSERT_NO_FATAL_FAILURE(set_up_mode(KEY_CLICKER, "a"));
    ASSERT_EQ(run_command("xdotool keydown F10"), 0);
    // Held past the server's auto-repeat delay: every repeat of F10 takes its grab again.
    const bool ran = more_presses(keycode(XK_a), 12);
    ASSERT_EQ(run_command("xdotool keyup F10"), 0);
    ASSERT_TRUE(ran) << "Key Clicker did not run while F10 was held\n" << app_->err();
    ASSERT_TRUE(more_presses(keycode(XK_a), 3));
    key("F11");
    EXPECT_TRUE(presses_end(keycode(XK_a))) << "the taps go on after F11";
    expect_probe_got_every(keycode(XK_a));
    const std::vector<ProbeEvent> events = probe_->events();
    EXPECT_EQ(count(events, ProbeEvent::Type::press, XK_F10), 0) << "the start key reached the focused program";
    EXPECT_EQ(count(events, ProbeEvent::Type::press, XK_F11), 0) << "the stop key reached the focused program";
}

TEST_F(KeysToAnotherProgram, KeyHolderStartedByAHeldStartKeyHoldsAndLetsGoInTheFocusedProgram) {
    ASSERT_NO_FATAL_FAILURE(set_up_mode(KEY_HOLDER, "z"));
    const unsigned z = keycode(XK_z);
    ASSERT_EQ(run_command("xdotool keydown F3"), 0);
    const bool ran = more_presses(z, 40);
    ASSERT_EQ(run_command("xdotool keyup F3"), 0);
    ASSERT_TRUE(ran) << "Key Holder did not hold z while F3 was held\n" << app_->err();
    ASSERT_TRUE(more_presses(z, 5));
    key("F4");
    ASSERT_TRUE(recorder_->wait_for(
        [&](const std::vector<XiRecord>& r) { return count(r, XiRecord::Type::key_release, z) >= 1; }, 10s))
        << "the stop did not let go of z";
    // The server makes a press of a key that is down into a repeat, which it may pass over: the program's
    // presses again are not counted one by one here, only how the focused program sees z begin and end.
    ASSERT_TRUE(probe_->wait_for([&](const std::vector<ProbeEvent>& e) {
        return std::any_of(
                   e.begin(), e.end(),
                   [&](const ProbeEvent& p) { return p.keycode == z && p.type == ProbeEvent::Type::release; }) &&
               e.back().type == ProbeEvent::Type::release && e.back().keycode == keycode(XK_F4);
    })) << "the focused program did not see the stop's release";
    const std::vector<ProbeEvent> events = probe_->events();
    std::vector<ProbeEvent> of_z;
    std::copy_if(events.begin(), events.end(), std::back_inserter(of_z), [&](const ProbeEvent& e) {
        return e.keycode == z && (e.type == ProbeEvent::Type::press || e.type == ProbeEvent::Type::release);
    });
    ASSERT_FALSE(of_z.empty());
    EXPECT_EQ(of_z.front().type, ProbeEvent::Type::press) << "the focused program's first z was a release";
    EXPECT_EQ(of_z.back().type, ProbeEvent::Type::release) << "the focused program was left with z down";
    EXPECT_EQ(count(events, ProbeEvent::Type::press, XK_F3), 0) << "the start key reached the focused program";
    EXPECT_EQ(count(events, ProbeEvent::Type::press, XK_F4), 0) << "the stop key reached the focused program";
    char keys[32];
    XQueryKeymap(x_->display(), keys);
    EXPECT_EQ(keys[z / 8] & (1 << (z % 8)), 0) << "the server still holds z";
}

struct SwitchRow {
    const char* rule;
    const char* layout;  // set before the run
    // The switch during the run: a new layout for setxkbmap, or nullptr to lock the second group.
    const char* switch_to;
};

void PrintTo(const SwitchRow& row, std::ostream* out) { *out << row.rule; }

class HeldKeyThroughASwitch : public KeysToAnotherProgram, public ::testing::WithParamInterface<SwitchRow> {
protected:
    void TearDown() override {
        KeysToAnotherProgram::TearDown();
        run_command("setxkbmap us");
    }
};

// Key Holder holds the character the person chose: after the switch its re-presses type z again (the key that
// typed z goes up, the key that types z now goes down), and the stop lets go of exactly what is down.
TEST_P(HeldKeyThroughASwitch, ReleasesTheOldKeyAndHoldsTheSameCharacter) {
    const SwitchRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(set_up_mode(KEY_HOLDER, "z"));
    ASSERT_EQ(run_command(std::string("setxkbmap ") + row.layout), 0);
    const unsigned before = keycode(XK_z);
    key("F3");
    ASSERT_TRUE(more_presses(before, 10)) << "Key Holder did not hold z\n" << app_->err();
    if (row.switch_to != nullptr) {
        ASSERT_EQ(run_command(std::string("setxkbmap ") + row.switch_to), 0);
    } else {
        ASSERT_TRUE(XkbLockGroup(x_->display(), XkbUseCoreKbd, 1));
        XSync(x_->display(), False);
    }
    // The key that types z now, in the group now locked.
    XkbStateRec state{};
    XkbGetState(x_->display(), XkbUseCoreKbd, &state);
    unsigned after = 0;
    int min = 0, max = 0;
    XDisplayKeycodes(x_->display(), &min, &max);
    for (int kc = min; kc <= max && after == 0; ++kc) {
        if (XkbKeycodeToKeysym(x_->display(), static_cast<KeyCode>(kc), state.group, 0) == XK_z) after = kc;
    }
    ASSERT_NE(after, 0U);
    ASSERT_NE(after, before) << "the switch did not move z";
    ASSERT_TRUE(more_presses(after, 20)) << "the held z was not pressed on its new key";
    key("F4");
    ASSERT_TRUE(recorder_->wait_for(
        [&](const std::vector<XiRecord>& r) { return count(r, XiRecord::Type::key_release, after) >= 1; }, 10s))
        << "the stop did not let go of z's new key";
    const std::vector<XiRecord> records = recorder_->records();
    // After the first press on the new key, the old one is never pressed again, and it went up.
    const auto first_new = std::find_if(records.begin(), records.end(), [&](const XiRecord& r) {
        return r.type == XiRecord::Type::key_press && r.detail == after;
    });
    EXPECT_EQ(
        std::count_if(first_new, records.end(),
                      [&](const XiRecord& r) { return r.type == XiRecord::Type::key_press && r.detail == before; }),
        0)
        << "the old key was pressed again after the switch";
    EXPECT_GE(count(records, XiRecord::Type::key_release, before), 1) << "the old key was never let go";
    char keys[32];
    XQueryKeymap(x_->display(), keys);
    EXPECT_EQ(keys[before / 8] & (1 << (before % 8)), 0) << "the server still holds the old key";
    EXPECT_EQ(keys[after / 8] & (1 << (after % 8)), 0) << "the server still holds the new key";
    // What the person's program read: from the first press on the new key on, z and nothing else. (A press again
    // that was on its way as the layout changed may read as the old key's new character.)
    const std::vector<ProbeEvent> events = probe_->events();
    const auto first_new_seen = std::find_if(events.begin(), events.end(), [&](const ProbeEvent& e) {
        return e.type == ProbeEvent::Type::press && e.keycode == after;
    });
    ASSERT_NE(first_new_seen, events.end()) << "the focused program never got z from its new key";
    EXPECT_TRUE(std::all_of(first_new_seen, events.end(), [](const ProbeEvent& e) {
        return e.type != ProbeEvent::Type::press || e.keysym == XK_z || e.keysym == XK_F4;
    })) << "the focused program got another character for the held z";
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldKeyThroughASwitch,
                         ::testing::Values(SwitchRow{"layout_switch_us_to_de", "us", "de"},
                                           SwitchRow{"group_switch_us_to_de", "us,de", nullptr}),
                         [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace qn::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new qn::test::WindowManagerSession);
    return RUN_ALL_TESTS();
}
