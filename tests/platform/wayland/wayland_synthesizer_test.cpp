// The synthesizer the program picks, on the real headless compositor of the test's script (with-sway.sh,
// with-kwin.sh): a probe window counts what arrives. The same checks hold on every compositor.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/own_input.h"
#include "platform/wayland/kwin_input_synthesizer.h"
#include "platform/wayland/wayland_input_synthesizer.h"
#include "platform/wayland/wayland_session.h"
#include "wayland_test_support.h"

namespace qn {
namespace {

TEST(WaylandSynthesizerChoice, EachCompositorGetsTheProtocolItOffers) {
    const char* name = std::getenv("QN_TEST_COMPOSITOR");  // set by the script
    ASSERT_NE(name, nullptr);
    const std::string_view compositor = name;
    const auto synthesizer = create_wayland_synthesizer();
    InputSynthesizer& chosen = *synthesizer;
    EXPECT_EQ(chosen.permission(), nullptr) << "a protocol that needs no one's permission goes before the portal";
    if (compositor == "sway") {
        EXPECT_EQ(typeid(chosen), typeid(WaylandInputSynthesizer));
    } else {
        ASSERT_EQ(compositor, "kwin");
        EXPECT_EQ(typeid(chosen), typeid(KWinInputSynthesizer));
    }
}

class WaylandSynthesizerTest : public ::testing::Test {
protected:
    // As in the program: the devices exist before the window that is to receive the input.
    void SetUp() override {
        synthesizer_ = create_wayland_synthesizer();
        fence_ = create_wayland_synthesizer();
        probe_ = std::make_unique<Probe>();
        ASSERT_TRUE(probe_->ready()) << "the probe window got no pointer or keyboard focus";
    }
    std::unique_ptr<InputSynthesizer> synthesizer_;
    std::unique_ptr<InputSynthesizer> fence_;
    std::unique_ptr<Probe> probe_;
};

TEST_F(WaylandSynthesizerTest, EveryClickOfEveryButtonArrivesOnceTheFirstIncluded) {
    struct Row {
        MouseButton button;
        int qt_button;
    };
    const Row rows[] = {{MouseButton::left, QT_LEFT}, {MouseButton::right, QT_RIGHT}, {MouseButton::middle, QT_MIDDLE}};
    for (const Row& row : rows) {
        synthesizer_->click_button(row.button, 1);
        synthesizer_->click_button(row.button, 2);
    }
    probe_->fence(*fence_);
    for (const Row& row : rows) {
        EXPECT_EQ(probe_->count("button-press " + std::to_string(row.qt_button)), 3) << probe_->dump();
        EXPECT_EQ(probe_->count("button-release " + std::to_string(row.qt_button)), 3) << probe_->dump();
    }
}

TEST_F(WaylandSynthesizerTest, KeysArriveAsTheLayoutTypesThemWithTheirModifiers) {
    synthesizer_->tap_key("a");
    synthesizer_->tap_key("A");
    synthesizer_->tap_key("return");
    // A held list: a modifier of its own, then a key that types its shifted character while it is down.
    synthesizer_->press_key("shift_l");
    synthesizer_->press_key("x");
    synthesizer_->release_key("x");
    synthesizer_->release_key("shift_l");
    synthesizer_->tap_key("b");
    probe_->fence(*fence_);

    const std::vector<std::string> expected = {
        Probe::press_line('A', "a"),        Probe::release_line('A', "a"),        Probe::press_line(KEY_SHIFT, "-"),
        Probe::press_line('A', "A"),        Probe::release_line('A', "A"),        Probe::release_line(KEY_SHIFT, "-"),
        Probe::press_line(KEY_RETURN, "-"), Probe::release_line(KEY_RETURN, "-"), Probe::press_line(KEY_SHIFT, "-"),
        Probe::press_line('X', "X"),        Probe::release_line('X', "X"),        Probe::release_line(KEY_SHIFT, "-"),
        Probe::press_line('B', "b"),        Probe::release_line('B', "b"),
    };
    std::vector<std::string> keys;
    for (const auto& line : probe_->lines()) {
        if (line.rfind("key-", 0) == 0 && line.find(std::to_string(KEY_F12)) == std::string::npos) keys.push_back(line);
    }
    EXPECT_EQ(keys, expected) << probe_->dump();
}

TEST_F(WaylandSynthesizerTest, DestructionLetsGoOfEverythingHeld) {
    synthesizer_->press_button(MouseButton::left);
    synthesizer_->press_key("q");
    synthesizer_->press_key("W");  // pressed with shift, which is held for it
    probe_->fence(*fence_);
    ASSERT_EQ(probe_->count("button-press 1"), 1) << probe_->dump();
    ASSERT_EQ(probe_->count_prefix("key-release"), 1) << probe_->dump();  // only the fence's own

    synthesizer_.reset();
    probe_->fence(*fence_);
    EXPECT_EQ(probe_->count("button-release 1"), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string('Q')), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string('W')), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string(KEY_SHIFT)), 1) << probe_->dump();
}

TEST_F(WaylandSynthesizerTest, ReleasingAHeldButtonOrKeyLeavesNothingDown) {
    synthesizer_->press_button(MouseButton::right);
    synthesizer_->release_button(MouseButton::right);
    synthesizer_->press_key("Z");
    synthesizer_->release_key("Z");
    synthesizer_.reset();  // nothing is left for the destructor
    probe_->fence(*fence_);
    EXPECT_EQ(probe_->count("button-release 2"), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string('Z')), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string(KEY_SHIFT)), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-press"), probe_->count_prefix("key-release")) << probe_->dump();
}

// The texts of the key presses (or releases) that reached the probe, the fence's own left out.
std::vector<std::string> key_texts(const Probe& probe, const std::string& kind = "key-press ") {
    std::vector<std::string> texts;
    for (const auto& line : probe.lines()) {
        if (line.rfind(kind, 0) != 0 || line.find(std::to_string(KEY_F12)) != std::string::npos) continue;
        texts.push_back(line.substr(line.rfind(' ') + 1));
    }
    return texts;
}

bool on_sway() { return std::string_view(std::getenv("QN_TEST_COMPOSITOR")) == "sway"; }

// A character the seat's layout (us) lacks still types on wlroots, whose virtual keyboard carries a keymap of its
// own, also while another such key is held; KWin types through its own layout only, so there the key says it
// cannot instead of typing something else.
TEST_F(WaylandSynthesizerTest, CharactersOffTheLayoutTypeWhereTheKeyboardCarriesItsOwnKeymap) {
    if (!on_sway()) {
        EXPECT_THROW(synthesizer_->tap_key("\u00f6"), InputError);
        synthesizer_->tap_key("a");
        probe_->fence(*fence_);
        EXPECT_EQ(key_texts(*probe_), std::vector<std::string>{"a"}) << probe_->dump();
        return;
    }
    synthesizer_->tap_key("\u00f6");
    synthesizer_->press_key("\u20ac");
    synthesizer_->tap_key("a");
    synthesizer_->release_key("\u20ac");
    synthesizer_->tap_key("\u00f6");
    synthesizer_->tap_key("\u00e9");
    probe_->fence(*fence_);
    const std::vector<std::string> expected = {"\u00f6", "\u20ac", "a", "\u00f6", "\u00e9"};
    EXPECT_EQ(key_texts(*probe_), expected) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-press"), probe_->count_prefix("key-release")) << probe_->dump();
}

// The person's layout changes while a key is held (sway's own command, as a layout switcher on sway uses): the
// held key goes up as it went down, and the keys after it type what their texts say on the new layout, a
// character of it that "us" lacks included. sway puts its new layout on our keyboard too, but only at our
// keyboard's next press, and tells us then; that press takes the new layout's meaning before we can know (a
// limit of sway's). Here it is a Shift, the same key on every layout; the fence lets sway's word arrive.
TEST_F(WaylandSynthesizerTest, AfterTheSeatsLayoutChangesTheHeldKeyGoesUpAsItWentDownAndKeysTypeTheirCharacters) {
    if (!on_sway()) return;  // KWin's layout comes from its settings, which a headless KWin has no tool to change
    synthesizer_->press_key("z");
    probe_->fence(*fence_);
    run_quietly(QStringLiteral("swaymsg"), {QStringLiteral("input type:keyboard xkb_layout de")});
    synthesizer_->release_key("z");
    synthesizer_->tap_key("shift_l");
    probe_->fence(*fence_);
    for (const char* key : {"y", "z", "\u00f6", "#", "\u00df"}) synthesizer_->tap_key(key);
    probe_->fence(*fence_);
    const std::vector<std::string> expected = {"z", "-", "y", "z", "\u00f6", "#", "\u00df"};
    EXPECT_EQ(key_texts(*probe_), expected) << probe_->dump();
    // The key that went down as z on "us" is y on "de": its release is that key's, not the one "z" names now.
    const std::vector<std::string> released = {"y", "-", "y", "z", "\u00f6", "#", "\u00df"};
    EXPECT_EQ(key_texts(*probe_, "key-release "), released) << probe_->dump();
}

// A renewed Mouse Holder presses its button again while it is down: that is no second press, or a compositor
// that counts presses keeps the button down after the one release.
TEST_F(WaylandSynthesizerTest, PressingAHeldButtonAgainNeedsOnlyOneRelease) {
    synthesizer_->press_button(MouseButton::left);
    synthesizer_->press_button(MouseButton::left);
    synthesizer_->release_button(MouseButton::left);
    probe_->fence(*fence_);
    EXPECT_EQ(probe_->count("button-press 1"), 1) << probe_->dump();
    EXPECT_EQ(probe_->count("button-release 1"), 1) << probe_->dump();
}

// The window tells our events from a person's by the time the compositor hands on with them: on sway the very
// stamp our request carried, on KWin its own clock when it took the request from us.
TEST(WaylandOwnInputTimes, TheWindowKnowsEachOfOurEventsByItsTimeAndAPersonsClickByNone) {
    auto own = std::make_shared<OwnInputLog>();
    auto synthesizer = create_wayland_synthesizer(own);
    auto fence = create_wayland_synthesizer();
    Probe probe({QStringLiteral("--stamps")});
    ASSERT_TRUE(probe.ready());
    constexpr std::uint32_t BTN_LEFT_CODE = 0x110;  // evdev's, as the synthesizer notes it
    ToolkitOwnInputFilter filter(own, {BTN_LEFT_CODE, BTN_LEFT_CODE + 1, BTN_LEFT_CODE + 2},
                                 synthesizer->own_input_match());
    const bool sway = on_sway();
    EXPECT_EQ(synthesizer->own_input_match(),
              sway ? ToolkitOwnInputFilter::Match::exact : ToolkitOwnInputFilter::Match::nearby);

    // Each probe line from `from` on, as the window's filter meets it; the answers in order.
    std::size_t read = 0;
    auto answers = [&] {
        std::vector<bool> own_answers;
        for (; read < probe.lines().size(); ++read) {
            const std::string& line = probe.lines()[read];
            const bool press = line.rfind("button-press 1 ", 0) == 0;
            if (!press && line.rfind("button-release 1 ", 0) != 0) continue;
            const auto at = line.find(" =");
            EXPECT_NE(at, std::string::npos) << line;
            ToolkitInput input{OwnInputLog::Kind::button, static_cast<std::uint32_t>(MouseButton::left), press, false};
            input.time = static_cast<std::uint32_t>(std::stoul(line.substr(at + 2)));
            own_answers.push_back(filter.is_own(TOOLKIT_INPUT, &input));
        }
        return own_answers;
    };

    for (int i = 0; i < 3; ++i) synthesizer->click_button(MouseButton::left, 1);
    probe.fence(*fence);
    EXPECT_EQ(answers(), std::vector<bool>(6, true)) << probe.dump();

    if (!sway) return;  // KWin has no cursor commands for a person's click
    // Clicks of ours that went to another window wait in the log; a person's click then is still a person's.
    for (int i = 0; i < 3; ++i) {
        own->note(OwnInputLog::Kind::button, BTN_LEFT_CODE, true, OwnInputLog::Clock::now(), OwnInputLog::stamp_now());
        own->note(OwnInputLog::Kind::button, BTN_LEFT_CODE, false, OwnInputLog::Clock::now(), OwnInputLog::stamp_now());
    }
    run_quietly(QStringLiteral("swaymsg"),
                {QStringLiteral("seat - cursor press button1; seat - cursor release button1")});
    probe.fence(*fence);
    EXPECT_EQ(answers(), std::vector<bool>(2, false)) << probe.dump();
}

// The compositor ends under the program (the session is over, or it crashed): every call says so instead of
// sending into nothing, and the end of the synthesizer, with a key still held, neither hangs nor crashes.
TEST(WaylandSynthesizerEnd, ACompositorThatIsGoneIsReportedOnEveryCall) {
    auto synthesizer = create_wayland_synthesizer();
    synthesizer->press_key("a");
    const char* pid = std::getenv("QN_TEST_COMPOSITOR_PID");  // set by the script
    ASSERT_NE(pid, nullptr);
    ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);

    // The socket tells of the end only once the compositor has closed it.
    QElapsedTimer timer;
    timer.start();
    bool reported = false;
    while (!reported && timer.elapsed() < 10000) {
        try {
            synthesizer->click_button(MouseButton::left, 1);
        } catch (const InputError&) {
            reported = true;
        }
    }
    ASSERT_TRUE(reported);
    EXPECT_THROW(synthesizer->click_button(MouseButton::right, 1), InputError);
    EXPECT_THROW(synthesizer->press_button(MouseButton::left), InputError);
    EXPECT_THROW(synthesizer->tap_key("b"), InputError);
    EXPECT_THROW(synthesizer->release_key("a"), InputError);
    synthesizer.reset();
}

}  // namespace
}  // namespace qn
