#include "platform/x11/x11_key_listener.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/held_input.h"
#include "platform/platform_error.h"
#include "platform/x11/x11_input_synthesizer.h"
#include "x11_test_support.h"

// After the project's headers: Xlib's macros (None, Bool) would clash with them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qn {
namespace {

using Kind = GlobalKeyEvent::Kind;

struct Heard {
    Kind kind;
    std::string text;  // the character, or the name of a special key
    bool operator==(const Heard&) const = default;
};

// Pressed after a test's keys: once the listener hands it over, everything before it has arrived. A key of the
// server's layout, so xdotool presses it as it is; for a key off the layout it maps a spare keycode just for the
// press and takes it back at once, which a listener may read only after the mapping is gone.
constexpr char END_MARK_KEY[] = "Pause";
const Heard END_MARK{Kind::special, "pause"};

void PrintTo(const Heard& h, std::ostream* os) {
    *os << (h.kind == Kind::character ? "character \"" : "special \"") << h.text << "\"";
}

// Collects what the listener hands over, and waits for it.
class Collector {
public:
    GlobalKeyListener::Callback callback() {
        return [this](const GlobalKeyEvent& e) {
            std::lock_guard lock(mutex_);
            heard_.push_back({e.kind, e.kind == Kind::character ? e.character : e.name});
            changed_.notify_all();
        };
    }
    bool wait_for_count(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return heard_.size() >= n; });
    }
    bool wait_for(const Heard& h) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return std::find(heard_.begin(), heard_.end(), h) != heard_.end(); });
    }
    std::vector<Heard> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    bool wait_until(const std::function<bool(const std::vector<Heard>&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return done(heard_); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Heard> heard_;
};

// xdotool presses `keys`; the listener hands over exactly `expected`. Nothing further: xdotool has finished and the
// last expected key has arrived, so a duplicate would be here by now only if the server sent it before that key;
// the end mark gives it the time of one more key to show up.
void expect_heard(Collector& collector, const char* keys, const std::vector<Heard>& expected) {
    ASSERT_TRUE(test::run(std::string("xdotool key ") + keys));
    ASSERT_TRUE(collector.wait_for_count(expected.size()));
    ASSERT_TRUE(test::run(std::string("xdotool key ") + END_MARK_KEY));
    ASSERT_TRUE(collector.wait_for(END_MARK));
    auto heard = collector.heard();
    heard.pop_back();
    EXPECT_EQ(heard, expected);
}

class X11KeyListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QN_REQUIRE_DISPLAY();
        listener.start_listening(collector.callback(), {});
    }
    Collector collector;
    X11KeyListener listener;
};

struct KeyRow {
    const char* rule;
    const char* xdotool_keys;
    std::vector<Heard> expected;  // everything the listener should hand over, in order
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const KeyRow& row, std::ostream* os) { *os << row.rule; }

class X11KeyListenerKeys : public X11KeyListenerTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(X11KeyListenerKeys, HandsOverKeyText) {
    const KeyRow& row = GetParam();
    expect_heard(collector, row.xdotool_keys, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, X11KeyListenerKeys,
    ::testing::Values(
        KeyRow{"function_key_is_named_f_and_number", "F6", {{Kind::special, "f6"}}},
        KeyRow{"shift_gives_the_upper_case_character", "shift+a", {{Kind::special, "shift_l"}, {Kind::character, "A"}}},
        KeyRow{"return_is_named", "Return", {{Kind::special, "return"}}},
        KeyRow{"space_is_named_not_typed", "space", {{Kind::special, "space"}}},
        KeyRow{"letter_is_its_character", "x", {{Kind::character, "x"}}},
        KeyRow{"shifted_digit_is_its_character", "shift+1", {{Kind::special, "shift_l"}, {Kind::character, "!"}}},
        KeyRow{"shift_keeps_the_special_name", "shift+F6", {{Kind::special, "shift_l"}, {Kind::special, "f6"}}},
        KeyRow{
            "control_does_not_make_a_control_code", "ctrl+b", {{Kind::special, "control_l"}, {Kind::character, "b"}}}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(X11KeyListenerTest, FollowsALayoutChange) {
    ASSERT_TRUE(test::run("setxkbmap de"));
    bool pressed = test::run("xdotool key adiaeresis");
    ASSERT_TRUE(test::run("setxkbmap us"));
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(collector.wait_for_count(1));
    EXPECT_EQ(collector.heard().front(), (Heard{Kind::character, "ä"}));
}

TEST_F(X11KeyListenerTest, KeyHeldWithAutoRepeatIsOnePress) {
    ASSERT_TRUE(test::run("xset r on"));
    int repeats =
        test::count_key_repeats([] { return test::run("xdotool keydown F6 && sleep 1 && xdotool keyup F6"); });
    ASSERT_TRUE(test::run(std::string("xdotool key ") + END_MARK_KEY));
    ASSERT_TRUE(collector.wait_for(END_MARK));
    // The server did repeat the key (otherwise this test would prove nothing) ...
    EXPECT_GT(repeats, 5);
    // ... and the listener made one press of it.
    EXPECT_EQ(collector.heard(), (std::vector<Heard>{{Kind::special, "f6"}, END_MARK}));
}

TEST_F(X11KeyListenerTest, StopsAndStartsAgain) {
    listener.stop_listening();
    listener.stop_listening();  // a second stop is harmless
    ASSERT_TRUE(test::run("xdotool key F7"));
    Collector second;
    listener.start_listening(second.callback(), {});
    ASSERT_TRUE(test::run("xdotool key F8"));
    ASSERT_TRUE(second.wait_for({Kind::special, "f8"}));
    EXPECT_EQ(second.heard(), (std::vector<Heard>{{Kind::special, "f8"}}));
    EXPECT_TRUE(collector.heard().empty());
    // Starting while running replaces the callback.
    Collector third;
    listener.start_listening(third.callback(), {});
    ASSERT_TRUE(test::run("xdotool key F9"));
    ASSERT_TRUE(third.wait_for({Kind::special, "f9"}));
    EXPECT_EQ(second.heard().size(), 1u);
}

// The synthesizer and the listener share a log, as in the program.
class X11OwnKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        QN_REQUIRE_DISPLAY();
        synth.emplace(std::nullopt, own);
        listener.emplace(std::nullopt, own);
        listener->start_listening(collector.callback(), {});
    }
    // A key that xdotool presses afterwards marks the end: what the listener hands over before it is complete.
    std::vector<Heard> heard_until_end_mark() {
        EXPECT_TRUE(test::run(std::string("xdotool key ") + END_MARK_KEY));
        EXPECT_TRUE(collector.wait_for(END_MARK));
        auto heard = collector.heard();
        if (!heard.empty()) heard.pop_back();
        return heard;
    }
    std::shared_ptr<OwnInputLog> own = std::make_shared<OwnInputLog>();
    std::optional<X11InputSynthesizer> synth;
    Collector collector;
    std::optional<X11KeyListener> listener;
};

TEST_F(X11OwnKeysTest, OwnKeysAreNotHeardAndAPersonsSameKeyRightAfterIs) {
    for (const char* key : {"f6", "a", "space"}) {
        synth->press_key(key);
        synth->release_key(key);
    }
    synth->press_key("A");  // with the Shift it needs, also ours
    synth->release_key("A");
    ASSERT_TRUE(test::run("xdotool key F6"));  // a person, through the same XTEST device
    EXPECT_EQ(heard_until_end_mark(), (std::vector<Heard>{{Kind::special, "f6"}}));
}

TEST_F(X11OwnKeysTest, HeldKeyPressedAgainStaysUnheardAndItsReleaseLeavesAPersonsPressAlone) {
    for (int i = 0; i < 5; ++i) synth->press_key("f4");  // as the Key Holder does every 20 ms
    synth->release_key("f4");
    ASSERT_TRUE(test::run("xdotool key F4"));
    EXPECT_EQ(heard_until_end_mark(), (std::vector<Heard>{{Kind::special, "f4"}}));
}

// While only our own keys stream in, the listener reads them in batches; a person's key in the middle of the
// stream must still be heard, once, and none of ours.
TEST_F(X11OwnKeysTest, APersonsKeyDuringAStreamOfOwnTapsIsHeard) {
    std::atomic<bool> tapping{true};
    std::thread clicker([&] {
        while (tapping) {
            synth->tap_key("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stream is on before the person's key
    const bool typed = test::run("xdotool key F7");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tapping = false;
    clicker.join();
    ASSERT_TRUE(typed);
    EXPECT_EQ(heard_until_end_mark(), (std::vector<Heard>{{Kind::special, "f7"}}));
}

// How often the listener's thread has gone to sleep so far: each wake-up costs as much as one of our taps.
long listener_thread_sleeps() {
    long sleeps = -1;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return sleeps;
    while (dirent* task = readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::ifstream comm(dir + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "qn-listener") continue;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = std::stol(line.substr(line.find(':') + 1));
        }
    }
    closedir(tasks);
    return sleeps;
}

// Steps that come within milliseconds read for the listener, whose thread sleeps meanwhile: a person's key in the
// middle of our taps is heard, once, and none of ours; when the steps end, the thread hears keys by itself again.
TEST_F(X11OwnKeysTest, FastStepsReadForTheListenerWhileItsThreadSleeps) {
    using namespace std::chrono_literals;
    std::atomic<bool> tapping{true};
    std::thread worker([&] {
        while (tapping) {
            synth->tap_key("a");
            listener->between_steps(std::chrono::steady_clock::now(), 1ms);
            std::this_thread::sleep_for(1ms);
        }
        listener->between_steps(std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::max());
    });
    std::this_thread::sleep_for(100ms);  // the steps read by now
    const long sleeps_before = listener_thread_sleeps();
    const auto from = std::chrono::steady_clock::now();
    const bool typed = test::run("xdotool key F7");
    std::this_thread::sleep_for(100ms);
    const long sleeps = listener_thread_sleeps() - sleeps_before;
    const auto watched = std::chrono::steady_clock::now() - from;
    tapping = false;
    worker.join();
    ASSERT_TRUE(typed);
    ASSERT_GE(sleeps_before, 0) << "no listener thread found";
    // Reading by itself, the thread would wake at least every few milliseconds; while the steps read it wakes only
    // to look after them, every 200 ms (a look that finds nothing waits for the next key, so at most twice); the
    // bound below allows twice every 50 ms.
    EXPECT_LE(sleeps, 2 * (watched / 50ms) + 4) << "over " << watched / 1ms << " ms";
    EXPECT_EQ(heard_until_end_mark(), (std::vector<Heard>{{Kind::special, "f7"}})) << "the end mark after the steps";
}

TEST_F(X11OwnKeysTest, AListenerWithoutTheLogHearsTheSynthesizer) {
    Collector all;
    X11KeyListener plain;
    plain.start_listening(all.callback(), {});
    synth->press_key("f9");
    synth->release_key("f9");
    EXPECT_TRUE(all.wait_for({Kind::special, "f9"})) << "the own keys are passed over only by the log's readers";
    EXPECT_TRUE(heard_until_end_mark().empty());
}

// A person's key is read with the person's modifiers: those that only the program's held keys set do not count.
struct HeldModifierRow {
    const char* rule;
    const char* layout;
    const char* held;          // what the program holds, as a Key Holder does
    const char* xdotool_keys;  // what the person presses
    std::vector<Heard> expected;
};

void PrintTo(const HeldModifierRow& row, std::ostream* os) { *os << row.rule; }

class X11HeldModifiers : public ::testing::TestWithParam<HeldModifierRow> {
protected:
    void SetUp() override {
        QN_REQUIRE_DISPLAY();
        ASSERT_TRUE(test::run(std::string("setxkbmap ") + GetParam().layout));
        synth.emplace(std::nullopt, own, held);
        listener.emplace(std::nullopt, own, held);
        listener->start_listening(collector.callback(), {});
    }
    void TearDown() override {
        if (synth) synth->release_key(GetParam().held);
        EXPECT_TRUE(test::run("setxkbmap us"));
    }
    std::shared_ptr<OwnInputLog> own = std::make_shared<OwnInputLog>();
    std::shared_ptr<HeldInput> held = std::make_shared<HeldInput>();
    std::optional<X11InputSynthesizer> synth;
    Collector collector;
    std::optional<X11KeyListener> listener;
};

TEST_P(X11HeldModifiers, PersonsKeyIsReadWithoutTheProgramsModifiers) {
    const HeldModifierRow& row = GetParam();
    synth->press_key(row.held);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    expect_heard(collector, row.xdotool_keys, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, X11HeldModifiers,
    ::testing::Values(
        HeldModifierRow{"held_shift_leaves_a_digit_a_digit", "us", "shift_l", "1", {{Kind::character, "1"}}},
        HeldModifierRow{"held_altgr_leaves_q_a_q", "de", "iso_level3_shift", "q", {{Kind::character, "q"}}},
        // The other Shift: xdotool and the program share one XTEST keyboard, where the same key is already down.
        HeldModifierRow{"the_persons_own_shift_still_counts",
                        "us",
                        "shift_l",
                        "Shift_R+1",
                        {{Kind::special, "shift_r"}, {Kind::character, "!"}}}),
    [](const auto& info) { return std::string(info.param.rule); });

// A focused window of another program, which records the key presses that reach it.
class FocusedWindow {
public:
    FocusedWindow() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 200, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        for (XEvent e; XWindowEvent(display_, window_, StructureNotifyMask, &e), e.type != MapNotify;) {
        }
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }
    ~FocusedWindow() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;
    // The keysyms (level 1) of the presses that reached the window until one of `last` (at most 5 s).
    std::vector<KeySym> presses_until(KeySym last) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::find(seen_.begin(), seen_.end(), last) == seen_.end() &&
               std::chrono::steady_clock::now() < give_up) {
            presses();
            if (std::find(seen_.begin(), seen_.end(), last) != seen_.end()) break;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        return presses();
    }
    // The keysyms (level 1) of the presses that reached the window so far.
    std::vector<KeySym> presses() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == KeyPress) seen_.push_back(XkbKeycodeToKeysym(display_, e.xkey.keycode, 0, 0));
        }
        return seen_;
    }
    Display* display() const { return display_; }

private:
    Display* display_;
    Window window_ = 0;
    std::vector<KeySym> seen_;
};

struct TakenRow {
    const char* rule;
    const char* before;         // xdotool keys that set the keyboard up (a lock), or empty
    const char* program_holds;  // a key the program holds meanwhile, as a Key Holder does, or empty
    const char* press;          // the person's key
    const char* after;          // undoes `before`
    bool taken;                 // the press goes to the program alone; otherwise the focused window gets it too
};

void PrintTo(const TakenRow& row, std::ostream* os) { *os << row.rule; }

class X11TakenKeys : public ::testing::TestWithParam<TakenRow> {
protected:
    void SetUp() override {
        QN_REQUIRE_DISPLAY();
        synth.emplace(std::nullopt, own, held);
        listener.emplace(std::nullopt, own, held);
        listener->start_listening(collector.callback(), {});
    }
    std::shared_ptr<OwnInputLog> own = std::make_shared<OwnInputLog>();
    std::shared_ptr<HeldInput> held = std::make_shared<HeldInput>();
    std::optional<X11InputSynthesizer> synth;
    Collector collector;
    std::optional<X11KeyListener> listener;
};

// A key that acts is taken in its plain form, with any lock, and with the modifiers the program holds itself; a
// person's own Shift or Ctrl with it is a shortcut of the focused program and reaches it (the key is still
// heard). The next key, not taken, reaches the focused window as before.
TEST_P(X11TakenKeys, ActingKeyGoesToTheProgramAloneAndOthersPass) {
    const TakenRow& row = GetParam();
    FocusedWindow focused;
    if (*row.before != '\0') {
        ASSERT_TRUE(test::run(std::string("xdotool key ") + row.before));
    }
    if (*row.program_holds != '\0') {
        synth->press_key(row.program_holds);
    }
    listener->take_keys({"f10", "f11"});
    ASSERT_TRUE(listener->wait_until_taken(std::chrono::seconds(5)));
    // Twice: the first press's grab must have ended for the second to be taken again.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(test::run(std::string("xdotool key ") + row.press));
        ASSERT_TRUE(collector.wait_until([&](const std::vector<Heard>& heard) {
            return std::count(heard.begin(), heard.end(), Heard{Kind::special, "f10"}) == i;
        })) << "the program did not hear its key, press "
            << i;
    }
    ASSERT_TRUE(test::run("xdotool key F9"));
    ASSERT_TRUE(collector.wait_for({Kind::special, "f9"}));
    const std::vector<KeySym> reached = focused.presses_until(XK_F9);
    if (*row.program_holds != '\0') {
        synth->release_key(row.program_holds);
    }
    if (*row.after != '\0') {
        EXPECT_TRUE(test::run(std::string("xdotool key ") + row.after));
    }
    EXPECT_EQ(std::count(reached.begin(), reached.end(), static_cast<KeySym>(XK_F10)), row.taken ? 0 : 2)
        << (row.taken ? "the acting key reached the focused window" : "a person's shortcut was taken");
    EXPECT_EQ(std::count(reached.begin(), reached.end(), static_cast<KeySym>(XK_F9)), 1)
        << "a key that does not act was kept from the focused window";
}

INSTANTIATE_TEST_SUITE_P(Rows, X11TakenKeys,
                         ::testing::Values(TakenRow{"plain", "", "", "F10", "", true},
                                           TakenRow{"caps_lock_on", "Caps_Lock", "", "F10", "Caps_Lock", true},
                                           TakenRow{"num_lock_on", "Num_Lock", "", "F10", "Num_Lock", true},
                                           TakenRow{"caps_and_num_lock_on", "Caps_Lock Num_Lock", "", "F10",
                                                    "Caps_Lock Num_Lock", true},
                                           TakenRow{"program_holds_shift", "", "shift_l", "F10", "", true},
                                           TakenRow{"program_holds_control_with_caps_lock", "Caps_Lock", "control_l",
                                                    "F10", "Caps_Lock", true},
                                           TakenRow{"persons_shift_passes", "", "", "shift+F10", "", false},
                                           TakenRow{"persons_control_passes", "", "", "ctrl+F10", "", false}),
                         [](const auto& info) { return std::string(info.param.rule); });

TEST_F(X11KeyListenerTest, KeysNoLongerTakenReachTheFocusedWindowAgain) {
    FocusedWindow focused;
    listener.take_keys({"f10"});
    ASSERT_TRUE(listener.wait_until_taken(std::chrono::seconds(5)));
    listener.take_keys({});
    ASSERT_TRUE(listener.wait_until_taken(std::chrono::seconds(5)));
    ASSERT_TRUE(test::run("xdotool key F10 F9"));
    ASSERT_TRUE(collector.wait_for({Kind::special, "f10"}));
    const std::vector<KeySym> reached = focused.presses_until(XK_F9);
    EXPECT_EQ(std::count(reached.begin(), reached.end(), static_cast<KeySym>(XK_F10)), 1);
}

// What the listener says about keys another program holds, in order.
class NotTakenReports {
public:
    GlobalKeyListener::NotTakenCallback callback() {
        return [this](const std::vector<std::string>& keys) {
            std::lock_guard lock(mutex_);
            reports_.push_back(keys);
            changed_.notify_all();
        };
    }
    bool wait_for_count(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return reports_.size() >= n; });
    }
    std::vector<std::vector<std::string>> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::string>> reports_;
};

// Another program holds a combination of the key with a modifier (a window manager's Alt+F10): the plain key is
// taken all the same and nothing is said. Another program holds the plain key: that grab is refused, the key is
// still heard, and the listener names it, once; the other key is taken all the same. When the other program lets
// go, the next grab takes the key and says so.
TEST_F(X11KeyListenerTest, AKeyAnotherProgramGrabbedIsStillHeardAndNamed) {
    NotTakenReports not_taken;
    listener.on_keys_not_taken(not_taken.callback());
    listener.start_listening(collector.callback(), {});  // again, with the callback
    Display* other = XOpenDisplay(nullptr);
    const KeyCode f10 = XKeysymToKeycode(other, XK_F10);
    XGrabKey(other, f10, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    listener.take_keys({"f10", "f11"});
    ASSERT_TRUE(listener.wait_until_taken(std::chrono::seconds(5)));
    {
        FocusedWindow focused;
        ASSERT_TRUE(test::run("xdotool key F10 F9"));
        EXPECT_TRUE(collector.wait_for({Kind::special, "f9"}));
        const std::vector<KeySym> reached = focused.presses_until(XK_F9);
        EXPECT_EQ(std::count(reached.begin(), reached.end(), static_cast<KeySym>(XK_F10)), 0)
            << "another program's Alt+F10 kept the plain key from being taken";
    }
    EXPECT_TRUE(not_taken.reports().empty()) << "a key was named that is taken";

    listener.take_keys({"f11"});
    ASSERT_TRUE(listener.wait_until_taken(std::chrono::seconds(5)));
    XGrabKey(other, f10, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    listener.take_keys({"f10", "f11"});
    ASSERT_TRUE(not_taken.wait_for_count(1)) << "no word of the refused grab";
    EXPECT_EQ(not_taken.reports(), (std::vector<std::vector<std::string>>{{"f10"}}));
    ASSERT_TRUE(test::run("xdotool key F10"));
    EXPECT_TRUE(collector.wait_until([](const std::vector<Heard>& heard) {
        return std::count(heard.begin(), heard.end(), Heard{Kind::special, "f10"}) == 2;
    })) << "a key another program holds is no longer heard";
    {
        FocusedWindow focused;
        ASSERT_TRUE(test::run("xdotool key F11 F9"));
        EXPECT_TRUE(collector.wait_for({Kind::special, "f11"}));
        const std::vector<KeySym> reached = focused.presses_until(XK_F9);
        EXPECT_EQ(std::count(reached.begin(), reached.end(), static_cast<KeySym>(XK_F11)), 0)
            << "a refused grab of one key kept the other from being taken";
    }
    // The keymap loaded anew makes the listener grab again; the same key is refused again, and nothing is said.
    ASSERT_TRUE(test::run("setxkbmap us"));
    ASSERT_TRUE(test::run("xdotool key Pause"));  // heard after the keymap's notice
    ASSERT_TRUE(collector.wait_for(END_MARK));
    EXPECT_EQ(not_taken.reports().size(), 1U) << "said again at a grab with the same outcome";

    XUngrabKey(other, f10, AnyModifier, DefaultRootWindow(other));
    XSync(other, False);
    listener.take_keys({"f11"});
    listener.take_keys({"f10", "f11"});
    ASSERT_TRUE(not_taken.wait_for_count(2));
    EXPECT_EQ(not_taken.reports().back(), std::vector<std::string>{}) << "every key taken once it is free";
    FocusedWindow focused;
    ASSERT_TRUE(test::run("xdotool key F10 F9"));
    EXPECT_TRUE(collector.wait_until([](const std::vector<Heard>& heard) {
        return std::count(heard.begin(), heard.end(), Heard{Kind::special, "f10"}) == 3;
    }));
    const std::vector<KeySym> reached = focused.presses_until(XK_F9);
    EXPECT_EQ(std::count(reached.begin(), reached.end(), static_cast<KeySym>(XK_F10)), 0)
        << "the key was not taken once the other program let go";
    XCloseDisplay(other);
}

TEST(X11KeyListenerDisplay, StartOnAMissingDisplayThrowsPlatformError) {
    X11KeyListener listener(std::string(":4711"));
    EXPECT_THROW(listener.start_listening([](const GlobalKeyEvent&) {}, {}), PlatformError);
    listener.stop_listening();
}

// A master device added while the listener runs brings an XTEST keyboard of its own. The listener learns of it:
// a key we noted that comes in through that device is still ours, and xdotool's key is still a person's.
TEST(X11KeyListenerDisplay, AnXtestKeyboardAddedLaterIsKnownAsInjected) {
    QN_REQUIRE_DISPLAY();
    test::PrivateXServer server;
    auto own = std::make_shared<OwnInputLog>();
    Collector collector;
    X11KeyListener listener(server.display(), own);
    listener.start_listening(collector.callback(), {});

    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    char name[] = "qn-test";
    XIAddMasterInfo add{XIAddMaster, name, True, True};
    ASSERT_EQ(XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1), Success);
    XSync(display, False);
    int added_xtest = -1, count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (std::string(devices[i].name) == "qn-test XTEST keyboard") added_xtest = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    ASSERT_GE(added_xtest, 0) << "no XTEST keyboard came with the new master";
    XDevice* device = XOpenDevice(display, static_cast<XID>(added_xtest));
    ASSERT_NE(device, nullptr);

    const unsigned keycode = XKeysymToKeycode(display, 'a');
    own->note(OwnInputLog::Kind::key, keycode, true);
    own->note(OwnInputLog::Kind::key, keycode, false);
    XTestFakeDeviceKeyEvent(display, device, keycode, True, nullptr, 0, CurrentTime);
    XTestFakeDeviceKeyEvent(display, device, keycode, False, nullptr, 0, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(test::run("DISPLAY=" + server.display() + " xdotool key F6 " + END_MARK_KEY));
    ASSERT_TRUE(collector.wait_for(END_MARK));
    EXPECT_EQ(collector.heard(), (std::vector<Heard>{{Kind::special, "f6"}, END_MARK}));
    XCloseDevice(display, device);
    XCloseDisplay(display);
    listener.stop_listening();
}

// Says why once, on its own thread, when the server goes; a stop asked for says nothing.
TEST(X11KeyListenerDisplay, LostServerIsReportedAndAStopIsNot) {
    QN_REQUIRE_DISPLAY();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> reasons;
    auto on_lost = [&](const std::string& reason) {
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
        changed.notify_all();
    };

    test::PrivateXServer kept;
    X11KeyListener stopped(kept.display());
    stopped.start_listening([](const GlobalKeyEvent&) {}, on_lost);
    stopped.stop_listening();

    test::PrivateXServer server;
    X11KeyListener listener(server.display());
    listener.start_listening([](const GlobalKeyEvent&) {}, on_lost);
    server.stop();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return !reasons.empty(); }));
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find("connection to the X display was lost"), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[0].find("START and STOPP still do"), std::string::npos) << reasons[0];
    lock.unlock();
    listener.stop_listening();
    EXPECT_EQ(reasons.size(), 1u);
}

}  // namespace
}  // namespace qn
