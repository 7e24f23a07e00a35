// A desktop that asks the person before any input (the RemoteDesktop portal): the start asks, the run begins with
// the person's yes, a cancel starts nothing, a stop takes the open question back, and a permission taken back at
// the desktop stops the run and makes the next start ask again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_engine_fixture.h"

namespace qn::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Answer = InputPermission::Answer;
using Kind = InputCall::Kind;

struct AskingDesktop {
    FakeInputPermission desktop;
};

// The desktop (the base first, so it outlives the engine) and the engine's worker.
class PermissionTest : public AskingDesktop, public EngineTest {
protected:
    PermissionTest() : EngineTest(&desktop) {}
    void SetUp() override { start_worker(); }
};

TEST_F(PermissionTest, StartAsksOnceAndTheRunBeginsWithTheYes) {
    engine.start_clicking();
    EXPECT_EQ(desktop.times_asked(), 1);
    EXPECT_TRUE(engine.asking_permission());
    EXPECT_FALSE(clicking());
    EXPECT_EQ(park(), MonoTime::max()) << "the worker waits for no step while the question is open";
    // START again, and the start key, while the dialog is open: one question.
    engine.start_clicking();
    engine.dispatch_hotkey("f6");
    EXPECT_EQ(desktop.times_asked(), 1);
    EXPECT_THAT(view.take_log(), ElementsAre("asking", "asking", "asking"));
    EXPECT_THAT(synth.calls(), IsEmpty());

    waiter.advance(3s);  // the person reads the dialog
    desktop.answer(Answer::granted);
    EXPECT_THAT(view.take_log(), ElementsAre("active"));
    EXPECT_TRUE(clicking());
    EXPECT_EQ(park(), waiter.now() + 100ms) << "the rhythm begins at the yes";
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::click(MouseButton::left)));

    // The permission holds for the rest of the program's run.
    engine.dispatch_hotkey("f7");
    engine.dispatch_hotkey("f6");
    EXPECT_EQ(desktop.times_asked(), 1);
    EXPECT_TRUE(clicking());
}

TEST_F(PermissionTest, CancelStartsNothingAndTheNextStartAsksAgain) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    desktop.answer(Answer::refused);
    EXPECT_THAT(view.take_log(), ElementsAre("asking", "refused"));
    EXPECT_FALSE(clicking());
    EXPECT_FALSE(engine.asking_permission());
    EXPECT_EQ(park(), MonoTime::max());
    EXPECT_THAT(synth.calls(), IsEmpty()) << "no button went down";

    engine.dispatch_hotkey("f8");
    EXPECT_EQ(desktop.times_asked(), 2);
    EXPECT_TRUE(desktop.question_open());
}

TEST_F(PermissionTest, AQuestionTheDesktopNeverAnsweredSaysSoAndTheNextStartAsksAgain) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    desktop.answer(Answer::unanswered);
    EXPECT_THAT(view.take_log(), ElementsAre("asking", "unanswered"));
    EXPECT_FALSE(clicking());
    EXPECT_FALSE(engine.asking_permission());
    EXPECT_THAT(synth.calls(), IsEmpty()) << "no button went down";

    engine.start_clicking();
    EXPECT_EQ(desktop.times_asked(), 2);
    EXPECT_TRUE(desktop.question_open());
    EXPECT_THAT(view.take_log(), ElementsAre("asking"));
}

TEST_F(PermissionTest, AQuestionThatCouldNotBeAskedSaysWhy) {
    engine.start_clicking();
    desktop.answer(Answer::failed, "no portal");
    EXPECT_THAT(view.take_log(), ElementsAre("asking", "refused no portal"));
    EXPECT_FALSE(clicking());
}

// Each way to stop before the person answered takes the question back: the dialog closes, and nothing starts.
TEST_F(PermissionTest, AStopWhileAskingTakesTheQuestionBack) {
    struct Row {
        const char* rule;
        std::function<void()> stop;
    };
    const std::vector<Row> rows = {
        {"STOPP", [&] { engine.stop_clicking(); }},
        {"the stop key", [&] { engine.dispatch_hotkey("f7"); }},
        {"the stop key in a capturing key field", [&] { engine.dispatch_field_key("f7"); }},
    };
    int withdrawn = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        engine.start_clicking();
        ASSERT_TRUE(desktop.question_open());
        view.take_log();
        row.stop();
        EXPECT_EQ(desktop.times_withdrawn(), ++withdrawn);
        EXPECT_FALSE(desktop.question_open());
        EXPECT_FALSE(engine.asking_permission());
        EXPECT_THAT(view.take_log(), ElementsAre("stopped"));
        EXPECT_FALSE(clicking());
    }
    EXPECT_THAT(synth.calls(), IsEmpty());
}

// The person's × at the desktop: whatever ran stops, the desktop has let go of what was held, and the next start
// asks again.
TEST_F(PermissionTest, PermissionTakenBackStopsTheRunAndTheNextStartAsksAgain) {
    struct Row {
        const char* rule;
        Mode mode;
    };
    const Row rows[] = {
        {"Mouse Clicker", Mode::mouse_clicker},
        {"Mouse Holder", Mode::mouse_holder},
        {"Key Holder", Mode::key_holder},
    };
    state.holder_keys = {"x", "f5"};
    int asked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        use_mode(row.mode);
        engine.start_clicking();
        ASSERT_EQ(desktop.times_asked(), ++asked);
        desktop.answer(Answer::granted);
        step_and_show();
        ASSERT_FALSE(synth.calls().empty()) << "the run sent nothing";
        view.take_log();

        desktop.revoke();
        EXPECT_FALSE(clicking());
        EXPECT_THAT(view.take_log(), ElementsAre("stopped", "revoked"));
        EXPECT_TRUE(synth.nothing_held());
        for (const InputCall& call : synth.calls()) EXPECT_FALSE(call.failed) << to_string(call);
        EXPECT_EQ(park(), MonoTime::max()) << "no step after the permission ended";

        synth.clear_calls();
        engine.start_clicking();
        EXPECT_EQ(desktop.times_asked(), ++asked);
        EXPECT_THAT(synth.calls(), IsEmpty());
        engine.stop_clicking();
        view.take_log();
    }
}

TEST_F(PermissionTest, PermissionTakenBackWhileIdleIsSaidAndAskedForAgain) {
    engine.start_clicking();
    desktop.answer(Answer::granted);
    engine.stop_clicking();
    view.take_log();
    desktop.revoke();
    EXPECT_THAT(view.take_log(), ElementsAre("revoked"));
    engine.start_clicking();
    EXPECT_EQ(desktop.times_asked(), 2);
}

TEST_F(PermissionTest, TheHoldBeginsWhenThePersonAgrees) {
    use_mode(Mode::mouse_holder);
    state.set_hold_duration(5.0);
    engine.start_clicking();
    waiter.advance(4s);
    desktop.answer(Answer::granted);
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press(MouseButton::left)));
    std::lock_guard lock(state.state_lock);
    EXPECT_DOUBLE_EQ(state.hold_end_time, std::chrono::duration<double>((T0 + 4s).time_since_epoch()).count() + 5.0);
}

TEST_F(PermissionTest, ShutdownTakesAnOpenQuestionBack) {
    engine.start_clicking();
    engine.shutdown();
    EXPECT_FALSE(desktop.question_open());
    EXPECT_EQ(desktop.times_withdrawn(), 1);
    desktop.revoke();  // after the engine's end: heard by no one
    EXPECT_THAT(view.take_log(), ElementsAre("asking"));
}

}  // namespace
}  // namespace qn::testing
