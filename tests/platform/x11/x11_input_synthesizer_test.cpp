/*
 * Drives the X11 synthesizer against a real X server and checks what arrives there, not what the
 * synthesizer believes it sent. The fixture pairs it with an XiRecorder: a test sends input,
 * awaits a number of records and compares their types and keycodes, while keys_down and
 * pointer_buttons_down give the server's own view of what is held. Layout and CapsLock belong to
 * the server and outlast a test, so tests that change them put them back. The later tests cover
 * the HeldInput record, by which a second synthesizer can release what the first left down, the
 * loss of the server, and the way back through the key listener.
 */
#include "platform/x11/x11_input_synthesizer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/held_input.h"
#include "platform/key_names.h"
#include "platform/platform_error.h"
#include "platform/x11/x11_key_listener.h"
#include "x11_test_support.h"
#include "xi_recorder.h"

// After gtest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/XKBlib.h>

namespace qn {
namespace {

using Type = XiRecord::Type;

// Latin-1 characters have their own code as keysym, which is why the rows below can use 'x' or '!'
// as they are.
constexpr std::uint32_t SHIFT_L = 0xffe1;
constexpr std::uint32_t EURO_SIGN = 0x20ac;
constexpr std::uint32_t SSHARP = 0xdf;

class X11InputSynthesizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QN_REQUIRE_DISPLAY();
        // The recorder comes first, so that it is there before the synthesizer can send anything.
        recorder.emplace();
        synthesizer = std::make_unique<X11InputSynthesizer>();
    }
    // Waits for `count` records and returns them.
    std::vector<XiRecord> await(std::size_t count) {
        // The count covers all records since the last clear(), so a later call in the same test
        // passes the running total: 1 after a press, 2 after its release. More records than asked
        // for may come back; a test that needs an exact number checks the size itself.
        EXPECT_TRUE(recorder->wait_for([&](const auto& r) { return r.size() >= count; }))
            << "only " << recorder->records().size() << " of " << count << " events arrived";
        return recorder->records();
    }
    // Declared before the synthesizer and so destroyed after it: whatever the synthesizer's
    // destructor releases still finds the recorder running.
    std::optional<XiRecorder> recorder;
    std::unique_ptr<X11InputSynthesizer> synthesizer;
};

struct ButtonRow {
    const char* rule;
    MouseButton button;
    unsigned x_button;
};

// Rows are named in test listings by their rule instead of a dump of their bytes.
void PrintTo(const ButtonRow& row, std::ostream* os) { *os << row.rule; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class X11SynthesizerButtons : public X11InputSynthesizerTest, public ::testing::WithParamInterface<ButtonRow> {};

TEST_P(X11SynthesizerButtons, ClickIsPressAndReleaseOfTheButton) {
    const auto& row = GetParam();
    synthesizer->click_button(row.button, 2);
    // Two clicks make four records, with presses at the even places and releases at the odd ones.
    auto records = await(4);
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].type, i % 2 == 0 ? Type::button_press : Type::button_release);
        EXPECT_EQ(records[i].detail, row.x_button);
    }
    EXPECT_EQ(test::pointer_buttons_down(), 0u);
}

TEST_P(X11SynthesizerButtons, HeldButtonIsDownUntilReleased) {
    const auto& row = GetParam();
    synthesizer->press_button(row.button);
    await(1);
    // Button n is bit n - 1 of the mask: button 1 gives 1, button 3 gives 4. Equality also shows
    // that no other button is down.
    EXPECT_EQ(test::pointer_buttons_down(), 1u << (row.x_button - 1));
    synthesizer->release_button(row.button);
    await(2);
    EXPECT_EQ(test::pointer_buttons_down(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Buttons, X11SynthesizerButtons,
                         ::testing::Values(ButtonRow{"left_is_button_1", MouseButton::left, 1},
                                           ButtonRow{"middle_is_button_2", MouseButton::middle, 2},
                                           ButtonRow{"right_is_button_3", MouseButton::right, 3}),
                         [](const auto& info) { return std::string(info.param.rule); });

struct KeyRow {
    const char* rule;
    const char* key_text;
    std::uint32_t keysym;
    bool shifted;
};

void PrintTo(const KeyRow& row, std::ostream* os) { *os << row.rule; }

class X11SynthesizerKeys : public X11InputSynthesizerTest, public ::testing::WithParamInterface<KeyRow> {};

// Press and release arrive as the keysym the text stands for, wrapped in Shift where its level needs it,
// and Shift is up again afterwards; the same for a tap, which has a way of its own for keys without Shift.
TEST_P(X11SynthesizerKeys, ArrivesAsItsKeysym) {
    const auto& row = GetParam();
    for (bool tap : {false, true}) {
        SCOPED_TRACE(tap ? "tap" : "press and release");
        // Each round counts its records from zero, so those of the first round must go.
        recorder->clear();
        if (tap) {
            synthesizer->tap_key(row.key_text);
        } else {
            synthesizer->press_key(row.key_text);
            synthesizer->release_key(row.key_text);
        }
        auto records = await(row.shifted ? 4 : 2);
        ASSERT_EQ(records.size(), row.shifted ? 4u : 2u);
        // With Shift the order is Shift down, key down, key up, Shift up, so the key's press is
        // record 1 and its release record 2; without Shift they are 0 and 1.
        const XiRecord& press = records[row.shifted ? 1 : 0];
        EXPECT_EQ(press.type, Type::key_press);
        // "A" is found on the second level (1) of its key, "x" on the first (0).
        EXPECT_EQ(test::keysym_of(press.detail, row.shifted ? 1 : 0), row.keysym);
        EXPECT_EQ(records[row.shifted ? 2 : 1].type, Type::key_release);
        EXPECT_EQ(records[row.shifted ? 2 : 1].detail, press.detail);
        if (row.shifted) {
            EXPECT_EQ(records[0].type, Type::key_press);
            EXPECT_EQ(test::keysym_of(records[0].detail, 0), SHIFT_L);
            EXPECT_EQ(records[3].type, Type::key_release);
            EXPECT_EQ(records[3].detail, records[0].detail);
        }
        EXPECT_TRUE(test::keys_down().empty());
    }
}

// The borrowed characters are expected without Shift: their keysym is looked for on the first
// level of the spare keycode.
INSTANTIATE_TEST_SUITE_P(Keys, X11SynthesizerKeys,
                         ::testing::Values(KeyRow{"letter_on_the_layout", "x", 'x', false},
                                           KeyRow{"upper_case_letter_with_shift", "A", 'A', true},
                                           KeyRow{"shifted_punctuation_with_shift", "!", '!', true},
                                           KeyRow{"euro_not_on_a_us_layout_borrows_a_keycode", "€", EURO_SIGN, false},
                                           KeyRow{"sharp_s_not_on_a_us_layout_borrows_a_keycode", "ß", SSHARP, false},
                                           KeyRow{"function_key_by_name", "f6", 0xffc3, false},
                                           KeyRow{"space_by_name", "space", ' ', false},
                                           KeyRow{"alias_enter_is_return", "enter", 0xff0d, false}),
                         [](const auto& info) { return std::string(info.param.rule); });

// A tap is press and release in one go; the tapped key's look-up is kept between taps, so a new key (or one
// that cannot be typed) must not reuse the last one's.
TEST_F(X11InputSynthesizerTest, EachTapTypesTheKeyItNames) {
    // The order covers a change of key, the same key again after a failed look-up, and the return
    // to an earlier key. The failed tap adds no records, so the four good ones make eight.
    synthesizer->tap_key("x");
    synthesizer->tap_key("y");
    EXPECT_THROW(synthesizer->tap_key("no such key"), InputError);
    synthesizer->tap_key("y");
    synthesizer->tap_key("x");
    auto records = await(8);
    ASSERT_EQ(records.size(), 8u);
    const std::uint32_t expected[] = {'x', 'y', 'y', 'x'};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[2 * i].type, Type::key_press);
        EXPECT_EQ(test::keysym_of(records[2 * i].detail, 0), expected[i]) << "tap " << i;
        EXPECT_EQ(records[2 * i + 1].type, Type::key_release);
        EXPECT_EQ(records[2 * i + 1].detail, records[2 * i].detail);
    }
    EXPECT_TRUE(test::keys_down().empty());
}

// Keys that share a virtual-key code with another key: each name arrives as its own keysym, never as the
// key that the code would give first (keypad Enter as Return, the keypad's arrows as the main block's).
TEST_F(X11InputSynthesizerTest, NamedKeysThatShareACodeArriveAsTheirOwnKeysym) {
    const char* const names[] = {"kp_enter",   "return",       "kp_home",          "home",   "kp_left",   "left",
                                 "kp_up",      "kp_right",     "kp_down",          "kp_end", "kp_insert", "kp_delete",
                                 "kp_page_up", "kp_page_down", "iso_level3_shift", "alt_r"};
    for (const char* name : names) {
        // The expected keysym is taken from the table, so the test shows that the name's own entry
        // was used and not another entry with the same virtual key.
        const KeyName* key = find_key_by_name(name);
        ASSERT_NE(key, nullptr) << name;
        recorder->clear();
        synthesizer->press_key(name);
        synthesizer->release_key(name);
        auto records = await(2);
        ASSERT_EQ(records.size(), 2u) << name;
        EXPECT_EQ(records[0].type, Type::key_press) << name;
        EXPECT_EQ(test::keysym_of(records[0].detail, 0), key->keysym) << name;
        EXPECT_EQ(records[1].detail, records[0].detail) << name;
    }
    EXPECT_TRUE(test::keys_down().empty());
}

TEST_F(X11InputSynthesizerTest, VirtualKeyCodesGoThroughTheKeyTable) {
    // Virtual key and the keysym expected for it. A letter's code names the key and not a capital,
    // so 0x41 must give 'a'.
    const std::pair<int, std::uint32_t> rows[] = {
        {0x75, 0xffc3}, {0x20, ' '}, {0x0D, 0xff0d}, {0x41, 'a'}, {0x37, '7'}};
    for (auto [vk, keysym] : rows) {
        recorder->clear();
        synthesizer->press_vk(vk);
        synthesizer->release_vk(vk);
        auto records = await(2);
        ASSERT_EQ(records.size(), 2u) << "vk " << vk;
        EXPECT_EQ(test::keysym_of(records[0].detail, 0), keysym) << "vk " << vk;
    }
    EXPECT_TRUE(test::keys_down().empty());
}

TEST_F(X11InputSynthesizerTest, HeldKeyIsDownUntilReleased) {
    synthesizer->press_key("A");
    synthesizer->press_key("A");  // pressed again while held, as the holder modes do
    // The first press gives two records, Shift and then the key; the third comes from the repeated
    // press.
    auto records = await(3);
    unsigned a = records[1].detail;
    unsigned shift = records[0].detail;
    // keys_down is compared as an ascending list, and which of the two keycodes is lower depends
    // on the keymap.
    EXPECT_EQ(test::keys_down(), (std::vector<unsigned>{std::min(a, shift), std::max(a, shift)}));
    synthesizer->release_key("A");
    // One release is enough for both presses: two more records, for the key and its Shift, make
    // five.
    await(5);
    EXPECT_TRUE(test::keys_down().empty());
}

TEST_F(X11InputSynthesizerTest, HeldShiftKeyStaysDownAfterAShiftedCharacter) {
    synthesizer->press_key("shift_l");
    synthesizer->press_key("A");
    synthesizer->release_key("A");
    // Only three records are due: shift_l down, then the letter down and up. Shift is already
    // held, so the letter brings none of its own.
    auto records = await(3);
    unsigned shift = records[0].detail;
    EXPECT_EQ(test::keysym_of(shift, 0), SHIFT_L);
    // The letter's release must not take away the Shift that was pressed by name.
    EXPECT_EQ(test::keys_down(), std::vector<unsigned>{shift});
    synthesizer->release_key("shift_l");
    await(4);
    EXPECT_TRUE(test::keys_down().empty());
}

TEST_F(X11InputSynthesizerTest, BorrowedKeycodeIsKeptForTheRunAndRestoredAfter) {
    synthesizer->press_key("€");
    synthesizer->release_key("€");
    synthesizer->press_key("ß");
    synthesizer->release_key("ß");
    synthesizer->press_key("€");
    synthesizer->release_key("€");
    // Each character gives two records, so 0 and 4 are the two presses of € and 2 is the press of
    // ß. Equal codes at 0 and 4 show that ß did not take over the code of €.
    auto records = await(6);
    ASSERT_EQ(records.size(), 6u);
    unsigned euro = records[0].detail;
    EXPECT_EQ(records[4].detail, euro);
    EXPECT_NE(records[2].detail, euro);
    EXPECT_EQ(test::keysym_of(euro, 0), EURO_SIGN);
    synthesizer.reset();
    // Keysym 0 is NoSymbol: the spare code is empty again.
    EXPECT_EQ(test::keysym_of(euro, 0), 0u);
    EXPECT_EQ(test::keysym_of(records[2].detail, 0), 0u);
}

TEST_F(X11InputSynthesizerTest, DestructionReleasesEverythingHeld) {
    synthesizer->press_button(MouseButton::middle);
    synthesizer->press_button(MouseButton::right);
    synthesizer->press_key("A");
    synthesizer->press_key("€");
    synthesizer->press_vk(0x75);
    // Two buttons, Shift with its letter, the borrowed code and the key for 0x75 make six presses;
    // four of them are keys.
    await(6);
    EXPECT_EQ(test::keys_down().size(), 4u);
    EXPECT_NE(test::pointer_buttons_down(), 0u);
    synthesizer.reset();
    EXPECT_TRUE(test::keys_down().empty());
    EXPECT_EQ(test::pointer_buttons_down(), 0u);
}

TEST_F(X11InputSynthesizerTest, UnknownKeysThrowInputErrorAndSendNothing) {
    EXPECT_THROW(synthesizer->press_key("nosuchkey"), InputError);
    EXPECT_THROW(synthesizer->press_key(""), InputError);
    EXPECT_THROW(synthesizer->press_key("\xff"), InputError);
    EXPECT_THROW(synthesizer->release_key("F6"), InputError);  // names are lower case
    EXPECT_THROW(synthesizer->press_vk(0xFF), InputError);
    synthesizer->click_button(MouseButton::left, 1);  // still works after the failures
    // The first record is the button's press, which shows that none of the failed calls sent
    // anything before it.
    auto records = await(2);
    EXPECT_EQ(records.front().type, Type::button_press);
}

TEST_F(X11InputSynthesizerTest, FollowsALayoutChange) {
    ASSERT_TRUE(test::run("setxkbmap de"));
    // On the German layout ä has a key of its own (no borrowed code), and @ is AltGr+q.
    unsigned a_umlaut = test::keycode_of(0xe4);
    // The keycodes are read while the German layout is loaded, since on the US layout these
    // characters sit elsewhere or have no key.
    unsigned q = test::keycode_of('q');
    unsigned altgr = test::keycode_of(0xfe03);
    // A failure is kept and reported later, so that the US layout is loaded again before an
    // assertion can leave the test.
    std::optional<InputError> failure;
    try {
        synthesizer->press_key("ä");
        synthesizer->release_key("ä");
        synthesizer->press_key("@");
        synthesizer->release_key("@");
    } catch (const InputError& e) {
        failure = e;
    }
    auto records = await(6);
    ASSERT_TRUE(test::run("setxkbmap us"));
    ASSERT_FALSE(failure) << failure->what();
    std::vector<std::pair<Type, unsigned>> seen;
    for (const auto& r : records) seen.emplace_back(r.type, r.detail);
    // AltGr must go down before q and come up after it, or the q would not be read as @.
    EXPECT_EQ(seen, (std::vector<std::pair<Type, unsigned>>{{Type::key_press, a_umlaut},
                                                            {Type::key_release, a_umlaut},
                                                            {Type::key_press, altgr},
                                                            {Type::key_press, q},
                                                            {Type::key_release, q},
                                                            {Type::key_release, altgr}}));
}

// What was pressed is released, whatever the layout, group or lock state has become since: the keycodes that
// went down are the ones that come up.
struct ReleaseRow {
    const char* rule;
    const char* before;  // the keyboard as the press finds it
    // Pressed in this order and released in the same order, not in reverse.
    std::vector<const char*> held;
    const char* between;  // what changes while they are held
};

void PrintTo(const ReleaseRow& row, std::ostream* os) { *os << row.rule; }

class X11SynthesizerReleases : public X11InputSynthesizerTest, public ::testing::WithParamInterface<ReleaseRow> {
protected:
    // GoogleTest runs this also after a failed assertion, so a broken row does not leave its
    // layout to the tests that follow.
    void TearDown() override {
        // Back to the keyboard every other test expects: us, CapsLock off.
        EXPECT_TRUE(test::run("setxkbmap us"));
        // The key toggles the lock, so it may be sent only when the lock is on.
        if (caps_lock_on()) {
            EXPECT_TRUE(test::run("xdotool key Caps_Lock"));
        }
    }
    static bool caps_lock_on() {
        // Uses a connection of its own, so the answer is the server's state and not something the
        // synthesizer remembers.
        Display* display = XOpenDisplay(nullptr);
        unsigned state = 0;
        XkbGetIndicatorState(display, XkbUseCoreKbd, &state);
        XCloseDisplay(display);
        return (state & 1U) != 0;
    }
};

TEST_P(X11SynthesizerReleases, EveryHeldKeyComesUpAsItWentDown) {
    const ReleaseRow& row = GetParam();
    if (*row.before != '\0') {
        ASSERT_TRUE(test::run(row.before));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the synthesizer reads the change
    // Drops whatever the command in `before` may have caused, so that the wait below ends on a
    // press of ours.
    recorder->clear();
    for (const char* key : row.held) synthesizer->press_key(key);
    ASSERT_TRUE(recorder->wait_for([](const auto& r) { return !r.empty(); }));
    // The wait above ends at the first record; the pause lets the other held keys arrive before
    // the server is asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<unsigned> pressed = test::keys_down();
    ASSERT_FALSE(pressed.empty());
    ASSERT_TRUE(test::run(row.between));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The same texts are given again, though they may now stand for other keys. US z sits where
    // the German layout has y, so a fresh look-up of "z" after the change would release the wrong
    // code and leave the first one down.
    for (const char* key : row.held) synthesizer->release_key(key);
    // The server handles the releases in its own time, so the state is polled for up to five
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!test::keys_down().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(test::keys_down().empty())
        << "still down after the release: " << ::testing::PrintToString(test::keys_down()) << ", pressed were "
        << ::testing::PrintToString(pressed);
}

// Each row makes a fresh look-up at release go wrong in its own way: z and y change places, ä has
// no key on the US layout, CapsLock changes whether a letter needs Shift, and a reloaded keymap
// drops the borrowed code.
INSTANTIATE_TEST_SUITE_P(
    Changes, X11SynthesizerReleases,
    ::testing::Values(
        ReleaseRow{"letter_across_us_to_de", "", {"z"}, "setxkbmap de"},
        ReleaseRow{"altgr_and_letters_across_de_to_us", "setxkbmap de", {"iso_level3_shift", "z", "ä"}, "setxkbmap us"},
        ReleaseRow{"shifted_letter_across_capslock", "", {"A", "b"}, "xdotool key Caps_Lock"},
        ReleaseRow{"borrowed_character_across_a_keymap_reload", "", {"€", "y"}, "setxkbmap us"}),
    [](const auto& info) { return std::string(info.param.rule); });

// With CapsLock on, a character still types itself: "a" takes Shift to cancel the lock, "A" needs none.
TEST_F(X11InputSynthesizerTest, CharactersTypeThemselvesWithCapsLockOn) {
    ASSERT_TRUE(test::run("xdotool key Caps_Lock"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Drops the records of the CapsLock key itself, so that the first one left is the Shift for
    // "a".
    recorder->clear();
    synthesizer->tap_key("a");
    synthesizer->tap_key("A");
    // Four records for "a" with its Shift and two for "A" without.
    auto records = await(6);
    // The lock is a toggle on the server, so a second press turns it off for the tests that
    // follow.
    ASSERT_TRUE(test::run("xdotool key Caps_Lock"));
    const unsigned a = test::keycode_of('a');
    const unsigned shift = test::keycode_of(SHIFT_L);
    std::vector<std::pair<Type, unsigned>> seen;
    for (const auto& r : records) seen.emplace_back(r.type, r.detail);
    EXPECT_EQ(seen, (std::vector<std::pair<Type, unsigned>>{{Type::key_press, shift},
                                                            {Type::key_press, a},
                                                            {Type::key_release, a},
                                                            {Type::key_release, shift},
                                                            {Type::key_press, a},
                                                            {Type::key_release, a}}));
}

// A new keymap wipes what the synthesizer put on a spare keycode; the character is borrowed again, not typed as
// whatever the code means now.
TEST_F(X11InputSynthesizerTest, ABorrowedCharacterIsBorrowedAgainAfterTheKeymapIsLoaded) {
    synthesizer->tap_key("€");
    auto records = await(2);
    const unsigned first = records[0].detail;
    ASSERT_EQ(test::keysym_of(first, 0), EURO_SIGN);
    // Loading the same layout again still replaces the whole keymap, and the borrowed entry goes
    // with it.
    ASSERT_TRUE(test::run("setxkbmap us"));
    ASSERT_NE(test::keysym_of(first, 0), EURO_SIGN) << "the reload kept the borrowed code; the test shows nothing";
    // Gives the synthesizer time to hear of the new keymap before the next tap.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recorder->clear();
    synthesizer->tap_key("€");
    records = await(2);
    // Only the keysym is checked, since the character may be put on the same spare code or on
    // another.
    EXPECT_EQ(test::keysym_of(records[0].detail, 0), EURO_SIGN);
}

// The record a guardian reads: every code that is down, from before its press until its release went out.
TEST(X11SynthesizerRecord, HoldsExactlyWhatIsDown) {
    QN_REQUIRE_DISPLAY();
    // Shared with the synthesizer, so that it can still be read after the synthesizer is gone.
    auto record = std::make_shared<HeldInput>();
    auto synthesizer = std::make_unique<X11InputSynthesizer>(std::nullopt, nullptr, record);
    EXPECT_EQ(record->backend(), HeldInput::Backend::x11);
    synthesizer->press_key("A");
    synthesizer->press_button(MouseButton::right);
    // A tap leaves no key down but keeps its borrowed code, so the record must hold the loan
    // without the press.
    synthesizer->tap_key("€");
    const unsigned shift = test::keycode_of(SHIFT_L);
    const unsigned a = test::keycode_of('a');
    EXPECT_TRUE(record->key_down(shift));
    EXPECT_TRUE(record->key_down(a));
    EXPECT_TRUE(record->button_down(MouseButton::right));
    EXPECT_FALSE(record->button_down(MouseButton::left));
    std::vector<unsigned> borrowed;
    // Which spare code gets used depends on the keymap, so all of them are searched.
    for (unsigned kc = 0; kc < HeldInput::BORROWED; ++kc) {
        if (record->borrowed(kc)) borrowed.push_back(kc);
    }
    ASSERT_EQ(borrowed.size(), 1u);
    EXPECT_FALSE(record->key_down(borrowed[0])) << "a tapped key stays in the record";
    synthesizer->release_key("A");
    synthesizer->release_button(MouseButton::right);
    EXPECT_FALSE(record->key_down(shift));
    EXPECT_FALSE(record->key_down(a));
    // With A and the right button released, the loan alone still counts as held; the destructor
    // gives it back.
    EXPECT_TRUE(record->anything_held());  // the borrowed code, until the end
    synthesizer.reset();
    EXPECT_FALSE(record->anything_held());
}

// What a program that ended left down, another client lets go of: the guardian's part.
TEST(X11SynthesizerRecord, AnotherSynthesizerLetsGoOfWhatARecordHolds) {
    QN_REQUIRE_DISPLAY();
    auto record = std::make_shared<HeldInput>();
    auto left = std::make_unique<X11InputSynthesizer>(std::nullopt, nullptr, record);
    left->press_key("A");
    left->press_key("€");
    left->press_button(MouseButton::middle);
    std::vector<unsigned> borrowed;
    for (unsigned kc = 0; kc < HeldInput::BORROWED; ++kc) {
        if (record->borrowed(kc)) borrowed.push_back(kc);
    }
    ASSERT_EQ(borrowed.size(), 1u);
    // Shift, the letter and the borrowed code; the button is not a key.
    EXPECT_EQ(test::keys_down().size(), 3u);
    // A synthesizer that pressed nothing itself: all it knows of the held input is what the record
    // tells it.
    X11InputSynthesizer guardian;
    guardian.let_go_of(*record);
    EXPECT_TRUE(test::keys_down().empty());
    EXPECT_EQ(test::pointer_buttons_down(), 0u);
    // The guardian must also empty the borrowed keycode, not just release it.
    EXPECT_EQ(test::keysym_of(borrowed[0], 0), 0u);
    record->clear();  // `left` ends without a word, as a killed program would
    left.reset();
}

TEST(X11InputSynthesizerDisplay, MissingDisplayThrowsPlatformError) {
    EXPECT_THROW(X11InputSynthesizer(std::string(":4711")), PlatformError);
}

// Xlib would end the process when the server goes; here input fails with InputError and the program goes on.
TEST(X11BackendServerLoss, InputFailsAndNothingHangsWhenTheServerIsGone) {
    QN_REQUIRE_DISPLAY();
    // A server of its own, since the test stops it and the other tests still need the shared one.
    test::PrivateXServer server;
    auto synthesizer = std::make_unique<X11InputSynthesizer>(server.display());
    X11KeyListener listener(server.display());
    listener.start_listening([](const GlobalKeyEvent&) {}, {});
    // A button and a key are held when the server goes, so the later release and the destructor
    // meet input that can no longer be let go.
    synthesizer->press_button(MouseButton::left);
    synthesizer->press_key("a");
    server.stop();
    // The first requests may still fit into the socket's buffer; the loss shows at the latest when it is full.
    EXPECT_THROW(for (int i = 0; i < 100000; ++i) synthesizer->click_button(MouseButton::left, 1), InputError);
    // Once the loss has shown, the next calls must report it too, releases included.
    EXPECT_THROW(synthesizer->press_key("b"), InputError);
    EXPECT_THROW(synthesizer->release_button(MouseButton::left), InputError);
    // Stopping the listener and destroying the synthesizer must both come back although no server
    // answers.
    listener.stop_listening();
    synthesizer.reset();
}

// The listener hears what the synthesizer types as the key text it was given.
TEST_F(X11InputSynthesizerTest, ListenerHearsTheSameKeyText) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heard;
    X11KeyListener listener;
    listener.start_listening(
        [&](const GlobalKeyEvent& e) {
            // The lock guards `heard`, which the listener's callback fills while the test waits on
            // it.
            std::lock_guard lock(mutex);
            heard.push_back(e.kind == GlobalKeyEvent::Kind::character ? e.character : e.name);
            changed.notify_all();
        },
        {});
    const std::vector<std::string> texts = {"a", "A", "!", "€", "ß", "f6", "space", "return", "kp_enter"};
    for (const auto& text : texts) {
        synthesizer->press_key(text);
        synthesizer->release_key(text);
    }
    // f24 marks the end: events arrive in order, so once it is heard all the texts before it have
    // been heard too.
    synthesizer->press_key("f24");
    synthesizer->release_key("f24");
    {
        // The block gives up the lock before stop_listening, so a callback that is still waiting
        // for it can finish.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return !heard.empty() && heard.back() == "f24"; }));
    }
    listener.stop_listening();
    // "A" and "!" are typed with Shift, which the listener reports as a key press of its own.
    std::erase(heard, "shift_l");
    const std::vector<std::string> expected = {"a", "A", "!", "€", "ß", "f6", "space", "return", "kp_enter", "f24"};
    EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace qn
