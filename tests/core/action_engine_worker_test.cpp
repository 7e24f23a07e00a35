// The worker thread, driven step by step on the fake clock: schedules, waits that end early, the holder
// countdown and its end, what is released, and failures that must not end the worker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "action_engine_fixture.h"
#include "platform/condvar_waiter.h"
#include "platform/platform_error.h"

namespace qn::testing {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Kind = InputCall::Kind;

const InputCall LEFT_CLICK = InputCall::click(MouseButton::left, 1);

class WorkerTest : public EngineTest {
protected:
    // The worker is running before each test body begins. Tests in this file that use EngineTest
    // directly start it themselves or call run_step by hand.
    void SetUp() override { start_worker(); }
};

// --- Clicker modes ---------------------------------------------------------------------------------------------

TEST_F(WorkerTest, StartClicksAtOnceAndTheWorkerTakesUpTheRhythm) {
    // The default interval is 100 ms. The start sends the click and sets the schedule, so the
    // worker's first wake has just to find the deadline at T0 + 100 ms and wait for it.
    engine.start_clicking();
    EXPECT_THAT(synth.calls(), ElementsAre(LEFT_CLICK)) << "sent by the start, before the worker wakes";
    EXPECT_EQ(park(), T0 + 100ms) << "the worker's first step comes one interval later";
    EXPECT_THAT(synth.calls(), ElementsAre(LEFT_CLICK)) << "the worker's wake clicks no second time";
}

TEST_F(WorkerTest, ClicksLandExactlyEveryIntervalAndTheStepAddsNoDelay) {
    // Each click takes 30 ms of the clock; a worker that sleeps the interval after the click would drift by that.
    synth.set_on_call([&](const InputCall&) { waiter.advance(30ms); });
    // The start's own click already moves the clock by 30 ms, yet the first deadline is 100 ms
    // after T0 and not 130.
    engine.start_clicking();
    std::vector<MonoTime> deadlines{park()};
    for (int i = 0; i < 4; ++i) deadlines.push_back(step(i == 2 ? 5ms : 0ms));  // one late wake-up among them
    // Each deadline is the one before it plus 100 ms, not the time of the click plus 100 ms. The
    // step due at 300 ms wakes at 305 and is followed by 400 all the same.
    EXPECT_THAT(deadlines, ElementsAre(T0 + 100ms, T0 + 200ms, T0 + 300ms, T0 + 400ms, T0 + 500ms));
    // One click from the start and four from the steps. The last deadline, at 500 ms, has not been
    // reached.
    EXPECT_EQ(synth.calls_of(Kind::click_button).size(), 5u);
}

TEST_F(WorkerTest, GermanDecimalCommaSetsTheRhythm) {
    // The comma counts as a decimal mark in the default language: 1.5 s, so the steps fall on 1500
    // and 3000 ms.
    set_interval("0", "0", "1,5", "0");
    engine.start_clicking();
    EXPECT_EQ(park(), T0 + 1500ms);
    EXPECT_EQ(step(), T0 + 3000ms);
    EXPECT_EQ(synth.calls_of(Kind::click_button).size(), 2u);
}

TEST_F(WorkerTest, RefusedStartLeavesTheWorkerIdle) {
    set_interval("0", "0", "0", "abc");
    engine.start_clicking();
    // The start returned without setting a schedule, so the worker has no deadline and sleeps
    // until something wakes it.
    EXPECT_EQ(park(), MonoTime::max());
    EXPECT_THAT(synth.calls(), IsEmpty());
}

// A person typing a new interval passes through texts that are no number ("1" to "1e" to "1e3"); the run keeps
// its last rate meanwhile instead of racing at 0.1 s, and takes the new one once it is a number.
TEST_F(WorkerTest, RunKeepsItsIntervalWhileAFieldHoldsNoNumber) {
    set_interval("0", "0", "0", "200");
    engine.start_clicking();
    ASSERT_EQ(park(), T0 + 200ms);
    state.set_interval_ms("2e");
    // The step at 200 ms finds "2e", cannot read it and adds the last good 200 ms again.
    EXPECT_EQ(step(), T0 + 400ms);
    EXPECT_EQ(step(), T0 + 600ms);
    state.set_interval_ms("2e2,5");  // not even in German: the comma comes after the exponent
    EXPECT_EQ(step(), T0 + 800ms);
    // 3e2 is 300, so the step at 800 ms leads to 1100. The five clicks were at 0, 200, 400, 600
    // and 800 ms.
    state.set_interval_ms("3e2");
    EXPECT_EQ(step(), T0 + 1100ms);
    EXPECT_EQ(synth.calls_of(Kind::click_button).size(), 5u);
}

TEST_F(WorkerTest, StallGoesOnFromNowWithoutBurst) {
    engine.start_clicking();
    // The step at 100 ms has been done by now, and the worker waits for the one at 200 ms.
    ASSERT_EQ(step(), T0 + 200ms);
    waiter.advance_to(T0 + 450ms);  // the machine stalled through the deadlines at 200, 300 and 400 ms
    // The step due at 200 ms is done at 450, which is too far behind to make up for. The rhythm
    // starts again from there, at 450 + 100 = 550 ms. The three clicks were at 0, 100 and 450 ms.
    EXPECT_EQ(park(), T0 + 550ms);
    EXPECT_EQ(synth.calls_of(Kind::click_button).size(), 3u) << "one click for the stall, not one per missed step";
}

// A worker that wakes late makes the missed steps up back to back while it is at most MAX_CATCH_UP behind;
// further behind, it drops them and starts the rhythm again from now.
struct CatchUpRow {
    const char* rule;
    Mode mode;
    // Typed into the milliseconds field, with the other fields at 0. The holder rows have a value
    // too, but their steps do not depend on it.
    const char* interval_ms;
    MonoClock::duration woke_at;  // after the start at T0
    MonoClock::duration next;     // the deadline the worker waits for afterwards
    std::size_t steps;            // steps done by then, the one at the start included
};

// Lets a failure name the row by its rule instead of printing its bytes.
void PrintTo(const CatchUpRow& row, std::ostream* os) { *os << row.rule; }

class CatchUpTest : public WorkerTest, public ::testing::WithParamInterface<CatchUpRow> {};

TEST_P(CatchUpTest, MakesUpShortStallsAndDropsLongOnes) {
    const CatchUpRow& row = GetParam();
    use_mode(row.mode);
    set_interval("0", "0", "0", row.interval_ms);
    // Far longer than the stalls in the table, so that a holder row is not cut short by the end of
    // its hold.
    state.set_hold_duration(60.0);
    // With an empty list the holder's steps would send nothing, and there would be no calls to
    // count them by.
    if (row.mode == Mode::key_holder) state.append_holder_key("x");
    engine.start_clicking();
    // The worker has to be waiting for its first deadline before the clock jumps. Otherwise it
    // could still be at its first step when the time changes, and the row would not be a late
    // wake-up.
    park();
    waiter.advance_to(T0 + row.woke_at);
    EXPECT_EQ(park(), T0 + row.next);
    // One such call stands for one step: a click in the clicker mode, a press of the single held
    // key in the holder mode.
    const Kind counted = row.mode == Mode::key_holder ? Kind::press_key : Kind::click_button;
    EXPECT_EQ(synth.calls_of(counted).size(), row.steps);
}

// The second row wakes at 11 ms: eleven steps are due, from 1 to 11 ms, and with the start's click
// that makes 12. The limit lies between the holder row that is 30 ms late and still catches up,
// and the 50 ms stall that does not. Dropping means one late step and then a fresh start: 51 + 1 =
// 52 ms, or 200 + 20 = 220 ms for the holder.
INSTANTIATE_TEST_SUITE_P(
    Stalls, CatchUpTest,
    ::testing::Values(
        // Due at 1, 2, 3 and 4 ms: all four done at 4 ms.
        CatchUpRow{"three_ms_stall_at_1ms_is_made_up", Mode::mouse_clicker, "1", 4ms, 5ms, 5},
        CatchUpRow{"ten_ms_behind_is_still_made_up", Mode::mouse_clicker, "1", 11ms, 12ms, 12},
        // The step due at 1 ms is done at 51 ms; the 49 after it are dropped.
        CatchUpRow{"fifty_ms_stall_at_1ms_drops_and_reanchors", Mode::mouse_clicker, "1", 51ms, 52ms, 2},
        CatchUpRow{"thirty_ms_late_at_100ms_needs_no_catch_up", Mode::mouse_clicker, "100", 130ms, 200ms, 2},
        // Held keys are pressed again every 20 ms by the same rule: due at 20 and 40, both done at 50.
        CatchUpRow{"holder_re_presses_are_made_up", Mode::key_holder, "100", 50ms, 60ms, 3},
        CatchUpRow{"holder_long_stall_drops", Mode::key_holder, "100", 200ms, 220ms, 2}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(EngineTest, StopDuringACatchUpSendsNothingMore) {
    set_interval("0", "0", "0", "1");
    engine.start_clicking();
    ASSERT_EQ(engine.run_step(T0), T0 + 1ms);
    // The answer lies before the time passed in, which tells the caller to call again at once. One
    // call does one step, so a stop can get in between the steps of a catch-up.
    ASSERT_EQ(engine.run_step(T0 + 4ms), T0 + 2ms) << "behind: the next step is due at once";
    engine.stop_clicking();
    // The steps for 2, 3 and 4 ms were still outstanding. The stop takes them off the schedule,
    // which leaves the start's click and the one late step.
    EXPECT_EQ(engine.run_step(T0 + 4ms), MonoTime::max());
    EXPECT_EQ(synth.calls_of(Kind::click_button).size(), 2u);
}

// The shortest whole interval is used as typed and not raised to some minimum.
TEST_F(WorkerTest, MillisecondIntervalIsKept) {
    set_interval("0", "0", "0", "1");
    engine.start_clicking();
    EXPECT_EQ(park(), T0 + 1ms);
    EXPECT_EQ(step(), T0 + 2ms);
}

// After every step, and outside its lock, the worker tells the listener how soon the next step comes: a listener
// that hears our own keys reads them there while they come fast, and reads by itself again once told none comes.
TEST_F(WorkerTest, ListenerIsToldAfterEachStepHowSoonTheNextComes) {
    use_mode(Mode::key_clicker);
    set_interval("0", "0", "0", "1");
    engine.start_clicking();
    ASSERT_EQ(park(), T0 + 1ms);
    ASSERT_EQ(step(), T0 + 2ms);
    // Woken half a millisecond late, at 2.5 ms. The step is still followed by the one at 3 ms, so
    // just 500 us are left to report.
    ASSERT_EQ(step(500us), T0 + 3ms);
    engine.stop_clicking();
    ASSERT_EQ(park(), MonoTime::max());
    constexpr auto NONE = MonoClock::duration::max();
    // What is told is the time left from now until the deadline, not the interval. The first NONE
    // comes from the worker's idle pass before the start.
    EXPECT_THAT(listener.steps_told(), ElementsAre(NONE, 1ms, 1ms, 500us, NONE)) << "idle, three steps, the stop";
}

TEST_F(WorkerTest, ChosenButtonIsReadAtEachClick) {
    engine.start_clicking();
    // Waits for the worker to settle after the start's left click, so that the menu changes below
    // fall between two steps.
    park();
    state.set_mouse_btn_text("Rechts");
    step();
    state.set_mouse_btn_text("Mitte");
    step();
    EXPECT_THAT(synth.calls(), ElementsAre(LEFT_CLICK, InputCall::click(MouseButton::right, 1),
                                           InputCall::click(MouseButton::middle, 1)));
}

// The stop has to wake a worker that still has 8 of its 10 seconds to wait. Had it slept on, the
// new start would have run into the old deadline.
TEST_F(WorkerTest, StopDuringALongIntervalEndsWithoutAnotherClickAndANewStartClicksAtOnce) {
    set_interval("0", "0", "10", "0");
    engine.start_clicking();
    ASSERT_EQ(park(), T0 + 10s);
    waiter.advance(2s);
    engine.stop_clicking();
    EXPECT_EQ(park(), MonoTime::max()) << "the stop ends the wait; the worker idles";
    waiter.advance(1s);
    engine.start_clicking();
    // The new run started at 3 s, so its first step is due at 13 s. The old deadline at 10 s no
    // longer plays a part.
    EXPECT_EQ(park(), T0 + 13s);
    EXPECT_THAT(synth.calls(), ElementsAre(LEFT_CLICK, LEFT_CLICK));
}

// A person's START while the clicks run (or our own click landing on START) must not double the rate.
TEST_F(WorkerTest, SecondStartInAClickerModeKeepsTheRhythm) {
    for (Mode mode : {Mode::mouse_clicker, Mode::key_clicker}) {
        SCOPED_TRACE(std::string(mode_text(mode)));
        use_mode(mode);
        engine.start_clicking();
        // The second mode begins on a clock that the first has moved on, so the deadlines are
        // measured from here and not from T0.
        const MonoTime started = waiter.now();
        ASSERT_EQ(park(), started + 100ms);
        // Compared as a number because the two modes differ in calls for each step: one click, or
        // a press and a release.
        const std::size_t calls = synth.calls().size();
        waiter.advance(40ms);
        view.take_log();
        // Comes 40 ms into the interval. A start that set up a new schedule would move the next
        // step to 140 ms or send one of its own.
        engine.start_clicking();
        EXPECT_EQ(park(), started + 100ms) << "the next step stays where it was";
        EXPECT_EQ(synth.calls().size(), calls) << "no extra step";
        EXPECT_THAT(view.take_log(), ElementsAre("active")) << "the running state is shown again";
        engine.stop_clicking();
        // Lets the worker see the stop and go idle before the mode changes.
        park();
    }
}

TEST_F(WorkerTest, ModeSwitchDuringALongIntervalActsInTheNewModeAtOnce) {
    set_interval("0", "0", "10", "0");
    engine.start_clicking();
    park();
    // What the mode switch does: the stop while the old mode is current, then the new mode.
    engine.stop_clicking();
    use_mode(Mode::key_clicker);
    engine.start_clicking();
    // The clock has not moved, so the new run's deadline is the same T0 + 10 s as the old one's.
    // The key press among the calls is what shows that the new mode acted without waiting for it.
    EXPECT_EQ(park(), T0 + 10s);
    EXPECT_THAT(synth.calls(), ElementsAre(LEFT_CLICK, InputCall::press_key("a"), InputCall::release_key("a")));
}

TEST_F(WorkerTest, NewIntervalTextCountsFromTheNextWait) {
    set_interval("0", "0", "1", "0");
    engine.start_clicking();
    ASSERT_EQ(park(), T0 + 1s);
    // The count tells whether the worker was woken and waited anew. An equal deadline alone could
    // also come from a second wait.
    std::size_t waits = waiter.wait_count();
    state.set_interval_ms("500");
    EXPECT_EQ(park(), T0 + 1s) << "the running wait keeps its deadline";
    EXPECT_EQ(waiter.wait_count(), waits);
    // The step at 1 s reads the fields again: 1 s plus 500 ms gives 1.5 s, hence 2.5 s after T0.
    EXPECT_EQ(step(), T0 + 2500ms);
}

// Adding such an interval to the current time would overflow the clock. The deadline becomes
// MonoTime::max() instead, the same value as for an idle worker, except that the run is still on.
TEST_F(WorkerTest, IntervalBeyondTheClockWaitsUntilTheStopAndTheWorkerLivesOn) {
    struct Row {
        const char* rule;
        std::string seconds;
    };
    const Row rows[] = {{"infinite", "inf"}, {"finite but past the clock's range", "1e300"}};
    std::size_t clicks = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        set_interval("0", "0", row.seconds, "0");
        engine.start_clicking();
        EXPECT_EQ(park(), MonoTime::max());
        waiter.advance(24h * 365);
        EXPECT_EQ(park(), MonoTime::max());
        // Grows by one for each run, from the start's own click. A year on the clock adds none.
        EXPECT_EQ(synth.call_count(), ++clicks);
        engine.stop_clicking();
        EXPECT_EQ(park(), MonoTime::max());
    }
    set_interval("0", "0", "0", "100");
    engine.start_clicking();
    // Two years have gone by on the fake clock, so the deadline is taken from its current time. An
    // ordinary interval must work again after the two extreme ones.
    EXPECT_EQ(park(), waiter.now() + 100ms);
    EXPECT_EQ(synth.call_count(), clicks + 1);
}

TEST_F(WorkerTest, FailedClickIsSkippedAndTheWorkerGoesOn) {
    // In this mode a failed first click does not come out of start_clicking as an exception,
    // unlike the press of a mouse hold. The run begins all the same.
    synth.fail_kind(Kind::click_button);
    engine.start_clicking();
    // The worker's click at 100 ms fails too, and yet the step at 200 ms is still scheduled and
    // works.
    step();
    synth.clear_failures();
    step();
    EXPECT_THAT(synth.calls(), ElementsAre(LEFT_CLICK.as_failed(), LEFT_CLICK.as_failed(), LEFT_CLICK));
}

TEST_F(WorkerTest, KeyClickerPressesAndReleasesTheTargetKeyEachInterval) {
    use_mode(Mode::key_clicker);
    state.set_target_key("\u00df");
    engine.start_clicking();
    // The start sends the first tap and the step at 100 ms the second. The key is a character
    // outside ASCII and goes through as the same text.
    EXPECT_EQ(step(), T0 + 200ms);
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press_key("\u00df"), InputCall::release_key("\u00df"),
                                           InputCall::press_key("\u00df"), InputCall::release_key("\u00df")));
}

TEST_F(WorkerTest, KeyClickerHandsAKeyNameToTheSynthesizerUnchanged) {
    use_mode(Mode::key_clicker);
    // The name of a key, not characters to type: it must arrive as one text and not be split or
    // turned into a code on the way.
    state.set_target_key("shift_l");
    engine.start_clicking();
    park();
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press_key("shift_l"), InputCall::release_key("shift_l")));
}

TEST_F(WorkerTest, KeyClickerFailuresSkipTheRestOfTheStep) {
    use_mode(Mode::key_clicker);
    synth.fail({.kind = Kind::press_key});
    engine.start_clicking();
    EXPECT_EQ(park(), T0 + 100ms) << "the interval follows as usual";
    // The release is left out on purpose: after a failed press there is nothing down that it could
    // let go of.
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press_key("a").as_failed())) << "a failed press, no release";

    synth.clear_failures();
    // The reverse case: the press works and the release fails, so the key stays down after the
    // step.
    synth.fail({.kind = Kind::release_key});
    step();
    // Cleared before the stop, so that its release can succeed. The failure above is already on
    // record as a key that is still held.
    synth.clear_failures();
    EXPECT_THAT(synth.held_key_texts(), ElementsAre("a"));
    engine.stop_clicking();
    EXPECT_TRUE(synth.nothing_held()) << "the stop releases a key whose release failed in a step";
}

// --- Holder modes ----------------------------------------------------------------------------------------------

TEST_F(WorkerTest, MouseHolderCountsDownThenStopsAndReleases) {
    use_mode(Mode::mouse_holder);
    state.set_hold_duration(0.1);
    engine.start_clicking();
    std::vector<MonoTime> deadlines{park()};
    // Shows what the first step posted. The loop that follows runs the queue after each step,
    // since the stop at the end is a posted task as well.
    view.run_posted();
    while (clicking() && deadlines.size() < 20) deadlines.push_back(step_and_show());
    // Steps come every 20 ms. The one at 100 ms finds the hold over, posts the stop and sets its
    // next deadline 100 ms later, at 200, in case the stop has not been run by then.
    EXPECT_THAT(deadlines, ElementsAre(T0 + 20ms, T0 + 40ms, T0 + 60ms, T0 + 80ms, T0 + 100ms, T0 + 200ms));
    EXPECT_EQ(park(), MonoTime::max()) << "after the stop the worker idles";
    // The six countdowns belong to 100, 80, 60, 40, 20 and 0 ms left. With one decimal, 0.06 s
    // still shows as 0.1 and 0.04 s as 0.0, which gives three of each.
    EXPECT_THAT(view.take_log(), ElementsAre("active", "time_left \u00dcbrig: 0.1s", "time_left \u00dcbrig: 0.1s",
                                             "time_left \u00dcbrig: 0.1s", "time_left \u00dcbrig: 0.0s",
                                             "time_left \u00dcbrig: 0.0s", "time_left \u00dcbrig: 0.0s", "stopped"));
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press(MouseButton::left), InputCall::release(MouseButton::left)));
}

TEST_F(WorkerTest, CountdownIsInTheCurrentLanguage) {
    use_mode(Mode::mouse_holder);
    state.set_current_lang("English");
    // Over a minute, so that the text with minutes is used and not the one with a decimal.
    state.set_hold_duration(65);
    engine.start_clicking();
    park();
    view.run_posted();
    // One jump to the end in place of thousands of steps. The steps in between are too far behind
    // to make up for, so a single countdown with 0.0 s follows.
    waiter.advance_to(T0 + 65s);
    park();
    view.run_posted();
    EXPECT_THAT(view.take_log(), ElementsAre("active", "time_left Left: 1m 5s", "time_left Left: 0.0s", "stopped"));
}

TEST_F(WorkerTest, FiveSecondHoldStepsEveryTwentyMillisecondsToTheEnd) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    park();
    view.run_posted();
    int steps = 1;
    // The upper bound ends the loop if the hold never does, so that such a failure shows as a
    // wrong count and not as a test that hangs.
    while (clicking() && steps < 400) {
        step_and_show();
        ++steps;
    }
    // The default hold is 5 s: 5000 / 20 = 250 steps after the first one.
    EXPECT_EQ(steps, 251) << "one step at the start, then one every 20 ms up to the one at 5 s";
    std::vector<std::string> log = view.take_log();
    // Has to be an ASSERT, because the lines below index into the log. Entry 0 is "active", so the
    // countdown begins at entry 1.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[1], "time_left \u00dcbrig: 5.0s");
    EXPECT_EQ(log[log.size() - 2], "time_left \u00dcbrig: 0.0s");
    EXPECT_EQ(log.back(), "stopped");
    EXPECT_TRUE(synth.nothing_held());
}

TEST_F(WorkerTest, SecondStartDuringAHoldCountsDownAgainFromTheSlidersValue) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    park();
    waiter.advance_to(T0 + 2s);
    park();
    state.set_hold_duration(4.0);  // the slider moved while the hold ran
    // Empties the queue and the log, so that what is compared below comes from the second start
    // alone.
    view.run_posted();
    view.take_log();
    engine.start_clicking();
    // In contrast to the clickers, a second start sets a holder's schedule anew: a step at once,
    // at 2 s, and the next one 20 ms later. The new end is 2 s + 4 s = 6 s.
    EXPECT_EQ(park(), T0 + 2s + 20ms);
    view.run_posted();
    EXPECT_THAT(view.take_log(), ElementsAre("active", "time_left \u00dcbrig: 4.0s"));
    waiter.advance_to(T0 + 5s);  // the first hold would have ended here
    park();
    view.run_posted();
    EXPECT_TRUE(clicking());
    waiter.advance_to(T0 + 6s);
    // The step at 6 s finds the new hold over and posts the stop, which takes effect when the
    // queue is run below.
    park();
    view.run_posted();
    EXPECT_FALSE(clicking());
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press(MouseButton::left), InputCall::press(MouseButton::left),
                                           InputCall::release(MouseButton::left)));
}

TEST_F(WorkerTest, CountdownArrivingAfterTheStopIsDropped) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    park();
    // Makes sure that a countdown really is waiting. With an empty queue the test would pass
    // without showing anything.
    ASSERT_EQ(view.pending(), 1u);
    engine.stop_clicking();
    // The late countdown runs after "stopped" has been shown. If it were not dropped, it would
    // write a time left over the idle display.
    view.run_posted();
    EXPECT_THAT(view.take_log(), ElementsAre("active", "stopped"));
}

TEST_F(WorkerTest, HoldEndStopDoesNotStopANewerRun) {
    use_mode(Mode::mouse_holder);
    state.set_hold_duration(0.1);
    engine.start_clicking();
    waiter.advance(100ms);
    while (park() != T0 + 200ms) waiter.advance_to(park());  // on to the step that finds the hold over
    // The stop is posted; before the UI thread gets to it, START begins a new hold.
    engine.start_clicking();
    park();
    view.run_posted();
    EXPECT_TRUE(clicking());
    EXPECT_THAT(view.take_log(), Not(Contains("stopped")));
    engine.stop_clicking();
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press(MouseButton::left), InputCall::press(MouseButton::left),
                                           InputCall::release(MouseButton::left)));
}

TEST_F(WorkerTest, RepeatedHoldEndStopsStopOnce) {
    use_mode(Mode::key_holder);
    state.set_hold_duration(0.1);
    engine.start_clicking();
    waiter.advance(100ms);
    // The first step that finds the hold over. It posts a stop that stays in the queue, as nothing
    // runs it here.
    park();
    step();  // posted again 100 ms later, the first one not having run yet
    view.run_posted();
    EXPECT_FALSE(clicking());
    std::vector<std::string> log = view.take_log();
    // Two stops were waiting. The first ends the run and the second has to find it already ended,
    // or the view would show the stop twice.
    EXPECT_EQ(std::count(log.begin(), log.end(), "stopped"), 1);
}

TEST_F(WorkerTest, KeyHolderPressesEveryKeyEachStepAndTheStopReleasesInTheSameWayAndOrder) {
    use_mode(Mode::key_holder);
    state.append_holder_key("x");
    state.append_holder_key("f5");
    state.append_holder_key("\u00e4");
    engine.start_clicking();
    step();
    engine.stop_clicking();
    const std::vector<InputCall> step_presses{InputCall::press_key("x"), InputCall::press_key("f5"),
                                              InputCall::press_key("\u00e4")};
    // Two rounds of presses, from the steps at 0 and 20 ms. Keys that are already down are pressed
    // again, but each goes up just once, and by the text it was pressed with.
    std::vector<InputCall> expected = step_presses;
    expected.insert(expected.end(), step_presses.begin(), step_presses.end());
    for (InputCall release :
         {InputCall::release_key("x"), InputCall::release_key("f5"), InputCall::release_key("\u00e4")}) {
        expected.push_back(release);
    }
    EXPECT_EQ(synth.calls(), expected);
    EXPECT_TRUE(synth.nothing_held());
}

TEST_F(WorkerTest, KeyHolderWithAnEmptyListOnlyCountsDownAndEndsByItself) {
    use_mode(Mode::key_holder);
    state.set_hold_duration(0.1);
    engine.start_clicking();
    park();
    // The fifth of these steps, at 100 ms, finds the hold over. The sixth is there as a margin, so
    // that a hold that does not end fails below and does not loop on.
    for (int i = 0; i < 6 && clicking(); ++i) step_and_show();
    EXPECT_FALSE(clicking());
    EXPECT_THAT(synth.calls(), IsEmpty());
}

TEST_F(WorkerTest, UnknownHeldKeyNameIsSkippedAndNeverPressesTheAKey) {
    use_mode(Mode::key_holder);
    state.append_holder_key("bogus_key");
    state.append_holder_key("y");
    engine.start_clicking();
    park();
    engine.stop_clicking();
    // The failed name is not noted as held, so no release is sent for it, and the key after it in
    // the list is not affected.
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press_key("bogus_key").as_failed(), InputCall::press_key("y"),
                                           InputCall::release_key("y")));
}

// Keys that share a virtual-key code with another key are pressed and released by their own name, so the
// backend can press exactly that key (keypad Enter, not Return; AltGr, not right Alt).
TEST_F(WorkerTest, HeldKeysThatShareACodeArePressedAndReleasedByTheirOwnName) {
    use_mode(Mode::key_holder);
    const std::vector<std::string> keys{"kp_enter",         "kp_home",   "kp_left",   "kp_page_down",
                                        "iso_level3_shift", "kp_insert", "kp_delete", "return"};
    for (const std::string& key : keys) state.append_holder_key(key);
    engine.start_clicking();
    park();
    engine.stop_clicking();
    std::vector<InputCall> expected;
    // Two loops because the step presses the whole list before any key goes up. The releases then
    // follow in the same order, each with the name used for the press.
    for (const std::string& key : keys) expected.push_back(InputCall::press_key(key));
    for (const std::string& key : keys) expected.push_back(InputCall::release_key(key));
    EXPECT_EQ(synth.calls(), expected);
    EXPECT_TRUE(synth.nothing_held());
}

struct HeldKeyChange {
    const char* rule;
    // Applied to the state between two steps of a running hold, without going through the engine.
    std::function<void(AppState&)> change;
};

class HeldKeysChangedDuringHold : public WorkerTest, public ::testing::WithParamInterface<HeldKeyChange> {};

// Whatever the list says at the stop, what the worker pressed goes up, in the order it first went down.
TEST_P(HeldKeysChangedDuringHold, StopReleasesWhatWasPressed) {
    use_mode(Mode::key_holder);
    state.append_holder_key("x");
    state.append_holder_key("shift_l");
    engine.start_clicking();
    // Both keys are down from here on, which is what the list is then changed against.
    park();
    GetParam().change(state);
    // The worker reads the list again at this step. An added key goes down now, while a key taken
    // off the list is no longer pressed but stays held.
    step();
    engine.stop_clicking();
    std::vector<InputCall> releases = synth.calls();
    // The presses differ from row to row and are not the point here, so just the releases are
    // compared.
    std::erase_if(releases, [](const InputCall& c) { return c.kind == Kind::press_key; });
    std::vector<InputCall> expected{InputCall::release_key("x"), InputCall::release_key("shift_l")};
    // Applies to the row that adds a key: "z" went down last, so it goes up last. The refilled
    // list has two keys in the reverse order, and still x is released first.
    if (state.holder_keys.size() > 2) expected.push_back(InputCall::release_key(state.holder_keys[2]));
    EXPECT_EQ(releases, expected);
    EXPECT_TRUE(synth.nothing_held());
}

INSTANTIATE_TEST_SUITE_P(Changes, HeldKeysChangedDuringHold,
                         ::testing::Values(HeldKeyChange{"list_cleared", [](AppState& s) { s.clear_holder_keys(); }},
                                           HeldKeyChange{"list_refilled_in_another_order",
                                                         [](AppState& s) {
                                                             s.clear_holder_keys();
                                                             s.append_holder_key("shift_l");
                                                             s.append_holder_key("x");
                                                         }},
                                           HeldKeyChange{"key_added", [](AppState& s) { s.append_holder_key("z"); }}),
                         [](const auto& info) { return std::string(info.param.rule); });

TEST_F(WorkerTest, OneHeldKeyFailingToPressLeavesTheOthersPressed) {
    use_mode(Mode::key_holder);
    for (const char* key : {"x", "f5", "y"}) state.append_holder_key(key);
    // Covers the press and the release of this key. The setting stays on for the stop, where f5
    // must not show up even as a failed release.
    synth.fail_key_text("f5");
    engine.start_clicking();
    park();
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press_key("x"), InputCall::press_key("f5").as_failed(),
                                           InputCall::press_key("y")));
    synth.clear_calls();
    engine.stop_clicking();
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::release_key("x"), InputCall::release_key("y")))
        << "a key that never went down is not released";
}

// A run whose key does not type says so once, and goes on; the next run says it again.
struct KeyFailureRow {
    const char* rule;
    Mode mode;
};

void PrintTo(const KeyFailureRow& row, std::ostream* os) { *os << row.rule; }

class KeyFailureShown : public WorkerTest, public ::testing::WithParamInterface<KeyFailureRow> {};

TEST_P(KeyFailureShown, OncePerRun) {
    use_mode(GetParam().mode);
    // The same key is set for both modes, so that one test body serves both rows: Key Clicker uses
    // the target key, Key Holder the list.
    state.target_key = "f5";
    state.append_holder_key("f5");
    synth.fail_key_text("f5");
    // Runs what was posted and empties the log as it counts, so that the second call sees just
    // what the second run added.
    const auto failures = [&] {
        view.run_posted();
        const std::vector<std::string> log = view.take_log();
        return std::count(log.begin(), log.end(), std::string("key_failed f5"));
    };
    engine.start_clicking();
    park();
    // The key fails again at each of these steps, so a message for each failure would be counted
    // several times.
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(failures(), 1) << "shown once, not at every step";
    EXPECT_TRUE(state.clicking) << "the run goes on";
    engine.stop_clicking();
    // The note that the failure was shown belongs to a run, so a start has to clear it.
    engine.start_clicking();
    park();
    EXPECT_EQ(failures(), 1) << "a new run says it again";
    engine.stop_clicking();
}

INSTANTIATE_TEST_SUITE_P(Modes, KeyFailureShown,
                         ::testing::Values(KeyFailureRow{"KeyClicker", Mode::key_clicker},
                                           KeyFailureRow{"KeyHolder", Mode::key_holder}),
                         [](const auto& info) { return std::string(info.param.rule); });

TEST_F(WorkerTest, OneHeldKeyFailingToReleaseLeavesTheOthersReleasedAndTheStopCompletes) {
    use_mode(Mode::key_holder);
    for (const char* key : {"x", "f5", "y"}) state.append_holder_key(key);
    engine.start_clicking();
    park();
    synth.clear_calls();
    // Set after the step, so that x did go down and its release is the call that fails.
    synth.fail_key_text("x");
    // A key's failed release does not come out of the stop, in contrast to a mouse hold's button,
    // which is thrown to the caller and keeps the run going. Here the remaining keys go up and the
    // run ends.
    EXPECT_NO_THROW(engine.stop_clicking());
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::release_key("x").as_failed(), InputCall::release_key("f5"),
                                           InputCall::release_key("y")));
    EXPECT_FALSE(clicking());
    EXPECT_THAT(view.take_log(), Contains("stopped"));
}

// A backend may fail with something other than an InputError; each is still one failed call.
struct ForeignFailure {
    const char* rule;
    // Throws when called. A function is stored instead of an exception object so that the original
    // type is thrown and not a sliced copy.
    std::function<void()> raise;
};

class ForeignFailureOfOneCall : public WorkerTest, public ::testing::WithParamInterface<ForeignFailure> {
protected:
    // The fake has recorded the call when the hook runs, so the throw reaches the engine as that call failing.
    void fail_call(const InputCall& target) {
        // The target is captured by value, because the hook is called long after this function's
        // argument has gone.
        synth.set_on_call([this, target](const InputCall& call) {
            if (call == target) GetParam().raise();
        });
    }
};

TEST_P(ForeignFailureOfOneCall, SkipsOnlyThatHeldKeyInAStep) {
    use_mode(Mode::key_holder);
    for (const char* key : {"x", "f5", "y"}) state.append_holder_key(key);
    fail_call(InputCall::press_key("x"));
    engine.start_clicking();
    park();
    // The hook throws after the call is recorded, so x appears here as an ordinary press without
    // as_failed(). What matters is that f5 and y come after it.
    EXPECT_THAT(synth.calls(),
                ElementsAre(InputCall::press_key("x"), InputCall::press_key("f5"), InputCall::press_key("y")));
    EXPECT_TRUE(clicking());
}

TEST_P(ForeignFailureOfOneCall, SkipsOnlyThatReleaseAndTheStopCompletes) {
    use_mode(Mode::key_holder);
    for (const char* key : {"x", "f5", "y"}) state.append_holder_key(key);
    engine.start_clicking();
    park();
    synth.clear_calls();
    // Set after the presses, so that the three keys are down and just the release of x throws.
    fail_call(InputCall::release_key("x"));
    EXPECT_NO_THROW(engine.stop_clicking());
    EXPECT_THAT(synth.calls(),
                ElementsAre(InputCall::release_key("x"), InputCall::release_key("f5"), InputCall::release_key("y")));
    EXPECT_FALSE(clicking());
    EXPECT_THAT(view.take_log(), Contains("stopped"));
}

TEST_P(ForeignFailureOfOneCall, OfAHeldButtonGoesToTheCallerAndShutdownStillEnds) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    park();
    fail_call(InputCall::release(MouseButton::left));
    // The type depends on the row, so any exception counts. The same foreign failure that is
    // swallowed for a key has to reach the caller for a button.
    EXPECT_ANY_THROW(engine.stop_clicking());
    EXPECT_TRUE(clicking()) << "the button is still counted as held";
    // The release still fails at this point. The shutdown has no one to pass that on to and must
    // go on to end the worker regardless, or the thread would outlive the test's objects.
    EXPECT_NO_THROW(engine.shutdown());
    EXPECT_FALSE(waiter.parked()) << "the worker has ended";
}

TEST_P(ForeignFailureOfOneCall, SkipsTheKeyClickersStepAndTheNextComesAtTheInterval) {
    use_mode(Mode::key_clicker);
    fail_call(InputCall::press_key("a"));
    engine.start_clicking();
    EXPECT_EQ(park(), T0 + 100ms);
    // The throw skips the release, as an InputError would, and the schedule goes on as if the step
    // had worked.
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press_key("a")));
}

// The types have no common base below std::exception: bad_alloc is not a runtime_error, though
// system_error is. A handler for runtime_error alone would pass two rows and let the third end the
// worker.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ForeignFailureOfOneCall,
    ::testing::Values(ForeignFailure{"runtime_error", [] { throw std::runtime_error("connection lost"); }},
                      ForeignFailure{"bad_alloc", [] { throw std::bad_alloc(); }},
                      ForeignFailure{"system_error",
                                     [] { throw std::system_error(std::make_error_code(std::errc::io_error)); }}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(WorkerTest, MenuChangedDuringMouseHolderReleasesThePressedButton) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    park();
    state.set_mouse_btn_text("Rechts");
    // The worker steps once with the new menu text. In this mode a step just counts down, so the
    // right button must not go down, and the release goes to the left one.
    step();
    engine.stop_clicking();
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press(MouseButton::left), InputCall::release(MouseButton::left)));
}

TEST_F(WorkerTest, HolderStepsAreDeadlinesToo) {
    use_mode(Mode::key_holder);
    // Each key press takes 7 ms of the clock, so steps timed from the end of a press would drift
    // away from the 20 ms grid.
    synth.set_on_call([&](const InputCall&) { waiter.advance(7ms); });
    state.append_holder_key("x");
    engine.start_clicking();
    EXPECT_EQ(park(), T0 + 20ms);
    EXPECT_EQ(step(), T0 + 40ms);
    waiter.advance_to(T0 + 95ms);  // stalled past the steps at 60 and 80 ms
    // The step due at 40 ms is done at 95, and the new rhythm counts from then: 95 + 20 = 115 ms.
    // The 7 ms that the press itself takes are not added. The presses were at 0, 20 and 95 ms.
    EXPECT_EQ(park(), T0 + 115ms);
    EXPECT_EQ(synth.calls_of(Kind::press_key).size(), 3u);
}

// --- Locking, threads and shutdown ------------------------------------------------------------------------------

// Starts and stops race the worker's steps; after every stop nothing may stay down, and nothing may go down later.
TEST_F(WorkerTest, NothingStaysDownAfterAnyStopWhileTheWorkerRuns) {
    state.append_holder_key("x");
    state.append_holder_key("f5");
    for (int round = 0; round < 200; ++round) {
        // Even rounds hold a button, which goes down in the start. Odd rounds hold keys, which go
        // down in the worker's step and can therefore race with the stop.
        use_mode(round % 2 ? Mode::key_holder : Mode::mouse_holder);
        engine.start_clicking();
        if (round % 3 == 0) waiter.advance(20ms);  // sometimes a second step races the stop too
        // Changes the list while the run is on, so that what the worker has pressed and what the
        // list says may differ when the stop comes.
        if (round % 5 == 0) state.clear_holder_keys();
        if (round % 5 == 0) state.append_holder_key(round % 2 ? "y" : "x");
        // These rounds are odd ones, so they hold keys: at least in them the worker has surely
        // pressed something before the stop.
        if (round % 4 == 1) park();  // now and then the step surely comes before the stop
        engine.stop_clicking();
        // An ASSERT, since a key left down in one round would make the later rounds fail as well
        // and hide where it began.
        ASSERT_TRUE(synth.nothing_held()) << "round " << round;
    }
    // Gives the worker time to finish whatever it was still doing after the last stop. A press
    // that came late would be seen by the next check.
    park();
    EXPECT_TRUE(synth.nothing_held());
    // Guards against a test that passes because no key ever went down.
    EXPECT_GT(synth.calls_of(Kind::press_key).size(), 0u);
}

TEST_F(EngineTest, ShutdownReleasesWhatIsHeldAndEndsTheThreads) {
    start_worker();
    use_mode(Mode::key_holder);
    state.append_holder_key("x");
    engine.start_clicking();
    park();
    view.take_log();
    // Called while the hold is running. It has to let go of the key, stop the listener and end the
    // worker, without a stop_clicking() before it.
    engine.shutdown();
    EXPECT_FALSE(listener.listening());
    EXPECT_EQ(listener.stop_count(), 1u);
    EXPECT_TRUE(synth.nothing_held());
    EXPECT_FALSE(waiter.parked()) << "the worker has ended";
    engine.shutdown();
    EXPECT_EQ(listener.stop_count(), 1u) << "a second shutdown does nothing";
    view.run_posted();
    engine.start_clicking();
    // f3 is Key Holder's start key and would begin a run if the engine were still open. The start
    // button's call above has to be just as silent.
    engine.dispatch_hotkey("f3");
    EXPECT_THAT(view.take_log(), IsEmpty()) << "the window may still hold tasks; after shutdown they do nothing";
}

TEST(EngineLifetime, TasksPostedBeforeTheEngineWasDestroyedAreHarmless) {
    // Declared before the engine because the engine works with them until it is destroyed. Here
    // the view also has to live on, to run the tasks left behind.
    AppState state;
    FakeEngineView view;
    FakeInputSynthesizer synth;
    FakeKeyListener listener;
    FakeWaiter waiter;
    auto engine = std::make_unique<ActionEngine>(state, view, synth, listener, waiter);
    engine->start_threads();
    state.set_current_tab(Mode::mouse_holder);
    engine->start_clicking();
    // Once the worker is waiting, its first step is done and has posted a countdown.
    ASSERT_TRUE(waiter.wait_for_parked());
    // f9 is Mouse Holder's stop key, so the dispatch posted here would act on the engine if it
    // were still there.
    engine->on_key_press({GlobalKeyEvent::Kind::special, "", "f9"});
    ASSERT_GE(view.pending(), 2u);  // a countdown and a dispatch
    engine.reset();
    // Nobody called a stop or a shutdown, so the destructor itself has to release the button.
    EXPECT_TRUE(synth.nothing_held());
    view.take_log();
    // The tasks run with the engine gone. They have to find that out without touching it, so a
    // plain pointer to the engine inside a task would be read after its destruction.
    view.run_posted();
    EXPECT_THAT(view.log, IsEmpty());
}

TEST_F(EngineTest, ListenerThatCannotStartLeavesTheWorkerRunning) {
    listener.fail_next_start("no keyboard here");
    // The exception reports the listener's failure, but the worker must be running all the same,
    // so that the program can still be used by its buttons.
    EXPECT_THROW(engine.start_threads(), PlatformError);
    ASSERT_EQ(park(), MonoTime::max());
    engine.start_clicking();
    park();
    EXPECT_THAT(synth.calls(), ElementsAre(LEFT_CLICK));
}

TEST_F(EngineTest, RunStepDrivesTheEngineWithoutAThread) {
    set_interval("0", "0", "2", "0");
    // While idle there is no deadline to return, whatever time is passed in.
    EXPECT_EQ(engine.run_step(T0), MonoTime::max());
    engine.start_clicking();
    EXPECT_EQ(engine.run_step(T0), T0 + 2s);
    // A call that comes too early sends nothing and gives the same deadline again, so waking
    // without cause is harmless. The two clicks are the start's and the one at 2 s.
    EXPECT_EQ(engine.run_step(T0 + 1s), T0 + 2s) << "nothing is due before the deadline";
    EXPECT_EQ(engine.run_step(T0 + 2s), T0 + 4s);
    EXPECT_EQ(synth.calls_of(Kind::click_button).size(), 2u);
}

// The real waiter on the real clock, briefly: the worker clicks at the interval and stops on the stop.
TEST(EngineOnRealClock, ClicksWithTheCondVarWaiterAndStopsPromptly) {
    AppState state;
    FakeEngineView view;
    FakeInputSynthesizer synth;
    FakeKeyListener listener;
    CondVarWaiter waiter;
    ActionEngine engine(state, view, synth, listener, waiter);
    state.set_interval_ms("1");
    engine.start_threads();
    engine.start_clicking();
    // Waits for a number of calls and not for a length of time, so that a slow machine does not
    // make the test fail.
    ASSERT_TRUE(synth.wait_for_call_count(5));
    engine.stop_clicking();
    // Taken after the stop has returned. From then on the old run adds no click, so the count is a
    // fixed base for the next wait.
    std::size_t after_stop = synth.call_count();
    state.set_interval_ms("100000");  // would block a worker that ignored the stop's wake
    engine.start_clicking();
    ASSERT_TRUE(synth.wait_for_call_count(after_stop + 1)) << "a start wakes the worker";
    // The worker has about 100 s left to wait at this point. The shutdown has to cut the real wait
    // short, or the test would hang here.
    engine.shutdown();
    EXPECT_THAT(synth.calls(), Each(LEFT_CLICK));
}

}  // namespace
}  // namespace qn::testing
