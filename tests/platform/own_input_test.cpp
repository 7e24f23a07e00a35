/*
 * Pins down how the program tells the input it sends from a person's. A synthesizer notes each
 * event in an OwnInputLog, and a reader (the window or the listener) later asks whether an event
 * it met has a matching record; a match uses that record up for this reader. The log is tested
 * first by itself, with times handed in, through its three ways to match: by age, by exact stamp
 * and by nearby stamp. ToolkitOwnInputFilter is then tested on top of a shared log, where it also
 * has to answer for echoes such as key repeats, which have no record of their own. Notes must come
 * before the events they explain.
 */
#include "platform/own_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/mouse_button.h"

namespace qn {
namespace {

using namespace std::chrono_literals;
using Kind = OwnInputLog::Kind;
using Reader = OwnInputLog::Reader;
// Handed in where the log would otherwise need the current time, so the tests can stand at an
// exact age, such as KEEP plus 1 ms, without sleeping.
const OwnInputLog::Clock::time_point T0{std::chrono::hours(1)};

// One note serves both readers, but each uses up its own share: the window's second take of the
// same press fails while the listener's first still succeeds. The release was noted after the
// press, so taking the press leaves it in place.
TEST(OwnInputLog, EachReaderTakesEachRecordOnce) {
    OwnInputLog log;
    log.note(Kind::key, 38, true, T0);
    log.note(Kind::key, 38, false, T0);

    EXPECT_TRUE(log.take(Reader::window, Kind::key, 38, true, T0 + 1ms));
    EXPECT_FALSE(log.take(Reader::window, Kind::key, 38, true, T0 + 1ms)) << "one record, one event";
    EXPECT_TRUE(log.take(Reader::listener, Kind::key, 38, true, T0 + 1ms)) << "the other reader has its own";
    EXPECT_TRUE(log.take(Reader::window, Kind::key, 38, false, T0 + 1ms));
}

// Noting a button leaves nothing for the listener, even at 1 ms of age, and the listener's refused
// take does not cost the window its record.
TEST(OwnInputLog, ButtonsAreKeptForTheWindowOnly) {
    OwnInputLog log;
    log.note(Kind::button, 1, true, T0);
    EXPECT_FALSE(log.take(Reader::listener, Kind::button, 1, true, T0 + 1ms));
    EXPECT_TRUE(log.take(Reader::window, Kind::button, 1, true, T0 + 1ms));
}

// A person's event that differs from ours in any part is the person's.
struct Mismatch {
    // Becomes the test's name through the lambda of the suite below, so it must be unique within
    // the suite and hold only letters, digits and underscores.
    const char* rule;
    Kind kind;
    std::uint32_t code;
    bool down;
};

class OwnInputLogMismatch : public ::testing::TestWithParam<Mismatch> {};

// The mismatching take comes first on purpose: the exact take after it shows that a refusal uses
// nothing up. If it did, a person's key would make our own next event look like the person's.
TEST_P(OwnInputLogMismatch, IsNotOurs) {
    OwnInputLog log;
    log.note(Kind::key, 36, true, T0);  // Return pressed
    const Mismatch& m = GetParam();
    EXPECT_FALSE(log.take(Reader::listener, m.kind, m.code, m.down, T0 + 1ms));
    EXPECT_TRUE(log.take(Reader::listener, Kind::key, 36, true, T0 + 1ms)) << "the record was left for its event";
}

// Each row departs from the noted press of key 36 in a single part: code 37, a release, or a
// button numbered 36.
INSTANTIATE_TEST_SUITE_P(Parts, OwnInputLogMismatch,
                         ::testing::Values(Mismatch{"other_key", Kind::key, 37, true},
                                           Mismatch{"release_of_the_key", Kind::key, 36, false},
                                           Mismatch{"button_of_the_same_number", Kind::button, 36, true}),
                         [](const auto& info) { return std::string(info.param.rule); });

TEST(OwnInputLog, ARecordNoReaderMetIsForgottenSoAPersonsLaterEventCounts) {
    OwnInputLog log;
    // Our click landed on another window: the window never meets it.
    log.note(Kind::button, 1, true, T0);
    // The limit is inclusive. This take also empties the log, so the check after the next note
    // rests on that new record alone.
    EXPECT_TRUE(log.take(Reader::window, Kind::button, 1, true, T0 + OwnInputLog::KEEP)) << "still ours at KEEP";

    log.note(Kind::button, 1, true, T0);
    // One millisecond past the limit is enough to lose the record, although kind, code and
    // direction still agree.
    EXPECT_FALSE(log.take(Reader::window, Kind::button, 1, true, T0 + OwnInputLog::KEEP + 1ms))
        << "a person's click after KEEP";
}

TEST(OwnInputLog, RecordsAreTakenOldestFirst) {
    OwnInputLog log;
    log.note(Kind::key, 10, true, T0);
    // At T0 + 600 ms the two records are 600 ms and 200 ms old, so the expected single match needs
    // a KEEP of at least 200 ms and under 600 ms.
    log.note(Kind::key, 10, true, T0 + 400ms);
    // At T0 + 600 ms the first is stale, the second still ours: exactly one event matches.
    EXPECT_TRUE(log.take(Reader::window, Kind::key, 10, true, T0 + 600ms));
    EXPECT_FALSE(log.take(Reader::window, Kind::key, 10, true, T0 + 600ms));
}

TEST(OwnInputLog, AReaderThatNeverLooksKeepsOnlyTheNewestRecords) {
    OwnInputLog log;
    // Ten more than the log keeps for a reader. Notes and takes share the time T0, so only the cap
    // can remove records here, not age.
    const std::size_t sent = OwnInputLog::MOST_PENDING + 10;
    for (std::size_t i = 0; i < sent; ++i) log.note(Kind::key, 38, true, T0);
    std::size_t taken = 0;
    while (log.take(Reader::listener, Kind::key, 38, true, T0)) ++taken;
    // A take also drops older records of the same key, so the full count is reached only if each
    // take picks the oldest match; picking the newest would end the loop at 1.
    EXPECT_EQ(taken, OwnInputLog::MOST_PENDING);
}

// Key Holder presses its keys again while they are down: a server makes nothing of some of those presses, so
// their records are never met. Once the window has met a later event of the key, they can no longer come.
TEST(OwnInputLog, ATakenRecordDropsTheOlderRecordsOfItsKeySoNoneIsLeftForAPerson) {
    OwnInputLog log;
    for (int i = 0; i < 3; ++i) log.note(Kind::key, 38, true, T0);
    log.note(Kind::key, 38, false, T0);
    // Uses up the first of the three presses; two presses and the release remain for the window.
    EXPECT_TRUE(log.take(Reader::window, Kind::key, 38, true, T0 + 1ms));
    // The release is the newest record, so meeting it drops the two presses still waiting before
    // it.
    EXPECT_TRUE(log.take(Reader::window, Kind::key, 38, false, T0 + 1ms));
    // At 2 ms those presses would still be young enough to match, so only their removal by the
    // release makes this press a person's.
    EXPECT_FALSE(log.take(Reader::window, Kind::key, 38, true, T0 + 2ms)) << "a person's press right after the stop";
    EXPECT_TRUE(log.take(Reader::listener, Kind::key, 38, true, T0 + 1ms)) << "the other reader keeps its own";
}

// Where the event carries our own stamp (wlroots), only that stamp matches: no time window at all.
TEST(OwnInputLog, AStampedRecordMatchesOnlyTheEventThatCarriesItsStamp) {
    OwnInputLog log;
    const std::uint32_t first = OwnInputLog::stamp_now();
    log.note(Kind::button, 272, true, T0, first);
    log.note(Kind::button, 272, true, T0, first + 7);
    // A stamp of ours lies STAMP_SHIFT ahead of a device's time, which keeps the two apart even
    // when both events happen in the same millisecond. The unsigned subtraction wraps, so it holds
    // near zero too.
    const std::uint32_t persons = first - OwnInputLog::STAMP_SHIFT;  // a device's time, at the same moment
    EXPECT_FALSE(log.take_exact(Reader::window, Kind::button, 272, true, persons, T0 + 1ms));
    // Being 1 ms off one of our stamps is not enough, and this refusal leaves both records in
    // place.
    EXPECT_FALSE(log.take_exact(Reader::window, Kind::button, 272, true, first + 1, T0 + 1ms));
    // Skips the record stamped `first` to reach the newer one, and drops the skipped one, which is
    // why the next take fails.
    EXPECT_TRUE(log.take_exact(Reader::window, Kind::button, 272, true, first + 7, T0 + 1ms));
    EXPECT_FALSE(log.take_exact(Reader::window, Kind::button, 272, true, first, T0 + 1ms))
        << "a record older than one met went elsewhere";
    log.note(Kind::button, 272, true, T0, first + 9);
    EXPECT_TRUE(log.take_exact(Reader::window, Kind::button, 272, true, first + 9, T0 + OwnInputLog::KEEP * 4))
        << "a busy window still knows its own click late";
}

// Where the compositor stamps our event with its own clock when it takes it (KWin), the stamp is at or a little
// after our send.
struct NearRow {
    const char* rule;
    // Signed, because an event can carry a stamp from slightly before the send.
    std::int64_t event_after_send_ms;
    bool own;
};

class OwnInputLogNear : public ::testing::TestWithParam<NearRow> {};

TEST_P(OwnInputLogNear, MatchesAnEventStampedSoonAfterTheSend) {
    OwnInputLog log;
    // Large enough that the rows with a negative offset stay above zero when converted back to
    // unsigned.
    const std::uint32_t sent = 1000000;
    log.note(Kind::button, 272, true, T0, sent);
    // The sum is made in 64-bit signed arithmetic and narrowed afterwards. The take itself always
    // happens at 1 ms of age, so only the distance between the stamps decides.
    const auto time = static_cast<std::uint32_t>(sent + GetParam().event_after_send_ms);
    EXPECT_EQ(log.take_near(Reader::window, Kind::button, 272, true, time, T0 + 1ms), GetParam().own);
}

// The accepted span runs from NEAR_BEFORE_MS before the send to NEAR_MS after it, both ends
// included; one row lies 1 ms outside each end. The constant is cast before it is negated so that
// the minus sign works on a signed value.
INSTANTIATE_TEST_SUITE_P(Times, OwnInputLogNear,
                         ::testing::Values(NearRow{"at_the_send", 0, true}, NearRow{"soon_after", 30, true},
                                           NearRow{"at_the_limit", OwnInputLog::NEAR_MS, true},
                                           NearRow{"beyond_the_limit", OwnInputLog::NEAR_MS + 1, false},
                                           NearRow{"a_coarse_tick_before",
                                                   -static_cast<std::int64_t>(OwnInputLog::NEAR_BEFORE_MS), true},
                                           NearRow{"well_before_the_send",
                                                   -static_cast<std::int64_t>(OwnInputLog::NEAR_BEFORE_MS) - 1, false}),
                         [](const auto& info) { return std::string(info.param.rule); });

// The codes a synthesizer might note for left, right and middle.
constexpr ToolkitOwnInputFilter::ButtonCodes BUTTON_CODES{272, 273, 274};

// Toolkit events, as the window meets them where the system marks nothing (Wayland): a row is a sequence of the
// synthesizer's notes and the window's events, each event with the answer it must get.
struct ToolkitStep {
    // A note adds a record and checks nothing. An event is a real press or release; an echo is one
    // the toolkit derives from an earlier press, such as a double click or a key repeat.
    enum What { note, event, echo } what;
    Kind kind;
    // For a button this is the MouseButton value, in notes as well; the test translates it for the
    // log.
    std::uint32_t code;
    bool down;
    bool own;  // for an event or an echo: the filter's answer
};

struct ToolkitRow {
    const char* rule;
    std::vector<ToolkitStep> steps;
};

class ToolkitOwnInputFilterTest : public ::testing::TestWithParam<ToolkitRow> {};

TEST_P(ToolkitOwnInputFilterTest, AnswersEachEventInTurn) {
    auto log = std::make_shared<OwnInputLog>();
    ToolkitOwnInputFilter filter(log, BUTTON_CODES);
    // Counts events and echoes but not notes, so in the double-click row "step 1" is the first
    // ECHO, the third entry.
    int index = 0;
    for (const ToolkitStep& step : GetParam().steps) {
        // The log is shared with the filter, so a note made between two events is seen by the next
        // one.
        if (step.what == ToolkitStep::note) {
            // The synthesizer notes a button by its own code, the toolkit names it by its MouseButton.
            log->note(step.kind, step.kind == Kind::button ? BUTTON_CODES.at(step.code) : step.code, step.down);
            continue;
        }
        ToolkitInput input{step.kind, step.code, step.down, step.what == ToolkitStep::echo};
        EXPECT_EQ(filter.is_own(TOOLKIT_INPUT, &input), step.own) << "step " << index;
        ++index;
    }
}

constexpr auto NOTE = ToolkitStep::note, EVENT = ToolkitStep::event, ECHO = ToolkitStep::echo;
constexpr auto LEFT = static_cast<std::uint32_t>(MouseButton::left);
constexpr auto RIGHT = static_cast<std::uint32_t>(MouseButton::right);
constexpr std::uint32_t SPACE = 65;

// Echoes find no record to take; they repeat the answer of the latest press. In the double-click
// row the single note is used up by the first press, yet its echo is still ours; the second press
// finds nothing and is the person's, and so is its echo. For a held key, ours ends with the
// release, or as soon as a person's press of the same key comes in between.
INSTANTIATE_TEST_SUITE_P(Sequences, ToolkitOwnInputFilterTest,
                         ::testing::Values(ToolkitRow{"our_click_is_ours_a_persons_next_is_not",
                                                      {{NOTE, Kind::button, LEFT, true, false},
                                                       {NOTE, Kind::button, LEFT, false, false},
                                                       {EVENT, Kind::button, LEFT, true, true},
                                                       {EVENT, Kind::button, LEFT, false, true},
                                                       {EVENT, Kind::button, LEFT, true, false},
                                                       {EVENT, Kind::button, LEFT, false, false}}},
                                           ToolkitRow{"another_button_is_not_ours",
                                                      {{NOTE, Kind::button, LEFT, true, false},
                                                       {EVENT, Kind::button, RIGHT, true, false},
                                                       {EVENT, Kind::button, LEFT, true, true}}},
                                           ToolkitRow{"double_click_belongs_to_the_press_it_came_from",
                                                      {{NOTE, Kind::button, LEFT, true, false},
                                                       {EVENT, Kind::button, LEFT, true, true},
                                                       {ECHO, Kind::button, LEFT, true, true},
                                                       {EVENT, Kind::button, LEFT, true, false},
                                                       {ECHO, Kind::button, LEFT, true, false}}},
                                           ToolkitRow{"repeat_of_our_held_key_is_ours_until_its_release",
                                                      {{NOTE, Kind::key, SPACE, true, false},
                                                       {EVENT, Kind::key, SPACE, true, true},
                                                       {ECHO, Kind::key, SPACE, true, true},
                                                       {NOTE, Kind::key, SPACE, false, false},
                                                       {EVENT, Kind::key, SPACE, false, true},
                                                       {ECHO, Kind::key, SPACE, true, false}}},
                                           ToolkitRow{"a_persons_press_of_a_key_we_hold_makes_its_repeat_the_persons",
                                                      {{NOTE, Kind::key, SPACE, true, false},
                                                       {EVENT, Kind::key, SPACE, true, true},
                                                       {EVENT, Kind::key, SPACE, true, false},
                                                       {ECHO, Kind::key, SPACE, true, false}}}),
                         [](const auto& info) { return std::string(info.param.rule); });

TEST(ToolkitOwnInputFilter, TakesOnlyToolkitEvents) {
    auto log = std::make_shared<OwnInputLog>();
    log->note(Kind::key, SPACE, true);
    ToolkitOwnInputFilter filter(log, BUTTON_CODES);
    ToolkitInput input{Kind::key, SPACE, true, false};
    // The type name is checked before the pointer is used as a ToolkitInput. Neither this refusal
    // nor the one for null may touch the log, since the single record must still answer the last
    // call.
    EXPECT_FALSE(filter.is_own("xcb_generic_event_t", &input));
    EXPECT_FALSE(filter.is_own(TOOLKIT_INPUT, nullptr));
    EXPECT_TRUE(filter.is_own(TOOLKIT_INPUT, &input)) << "the record was left for the toolkit's event";
}

// Where the rule is inexact, an event on STOPP or the sidebar is a person's; where it is exact, the stamp decides.
struct DoubtRow {
    const char* rule;
    ToolkitOwnInputFilter::Match match;
    bool own;
};

class ToolkitOwnInputFilterDoubt : public ::testing::TestWithParam<DoubtRow> {};

TEST_P(ToolkitOwnInputFilterDoubt, OurClickOnStoppIsOursOnlyWhereItIsKnownExactly) {
    auto log = std::make_shared<OwnInputLog>();
    ToolkitOwnInputFilter filter(log, BUTTON_CODES, GetParam().match);
    const std::uint32_t time = OwnInputLog::stamp_now();
    // The filter's question carries no time, so these notes use the real clock instead of T0. Both
    // have the same stamp as the events below, a distance of 0, so a refusal in the "near" row
    // cannot come from the stamp.
    log->note(Kind::button, BUTTON_CODES[0], true, OwnInputLog::Clock::now(), time);
    log->note(Kind::button, BUTTON_CODES[0], false, OwnInputLog::Clock::now(), time);
    // Press before release, in the order of the notes: a newer record that is met drops the older
    // ones.
    for (const bool down : {true, false}) {
        // The last field marks the event as falling on STOPP or the sidebar, which turns an
        // inexact match into a person's event.
        ToolkitInput input{Kind::button, LEFT, down, false, time, true};
        EXPECT_EQ(filter.is_own(TOOLKIT_INPUT, &input), GetParam().own) << (down ? "press" : "release");
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ToolkitOwnInputFilterDoubt,
                         ::testing::Values(DoubtRow{"exact", ToolkitOwnInputFilter::Match::exact, true},
                                           DoubtRow{"near", ToolkitOwnInputFilter::Match::nearby, false},
                                           DoubtRow{"by_order", ToolkitOwnInputFilter::Match::by_order, false}),
                         [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace qn
