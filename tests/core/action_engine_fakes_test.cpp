// The fakes that the engine and window tests stand on: if they lie, those tests prove nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/fake/fake_platform.h"
#include "platform/platform_error.h"

namespace qn {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Kind = InputCall::Kind;

// Pins both ways out of a wait: false when the manual clock reaches the deadline, true when a wake
// comes first.
TEST(FakeWaiter, WaitEndsAtTheDeadlineOfTheManualClockOrAtAWake) {
    FakeWaiter waiter;
    const MonoTime t0 = waiter.now();
    // The wait blocks, so it needs its own thread; wait_for_parked() then makes sure it has begun
    // before the clock moves.
    auto by_time = std::async(std::launch::async, [&] { return waiter.wait_until(t0 + 50ms, waiter.generation()); });
    ASSERT_EQ(waiter.wait_for_parked(), t0 + 50ms);
    // One millisecond short of the deadline: 49 ms must leave the waiter parked, and the next 1 ms
    // makes the full 50.
    waiter.advance(49ms);
    EXPECT_EQ(waiter.wait_for_parked(), t0 + 50ms) << "not yet";
    waiter.advance(1ms);
    EXPECT_FALSE(by_time.get()) << "the deadline passed";

    auto by_wake =
        std::async(std::launch::async, [&] { return waiter.wait_until(MonoTime::max(), waiter.generation()); });
    // No advance of the clock ends this wait, so its return can only come from the wake.
    ASSERT_EQ(waiter.wait_for_parked(), MonoTime::max());
    waiter.wake();
    EXPECT_TRUE(by_wake.get());
    EXPECT_FALSE(waiter.parked());
    EXPECT_EQ(waiter.wait_count(), 2u);
}

TEST(FakeWaiter, WakeBeforeTheWaitIsNotLost) {
    FakeWaiter waiter;
    // The generation is read before the wake, as a worker does that checks its state and then goes
    // to wait. The stale number makes the wait return true at once; with no deadline, a lost wake
    // would hang the test here.
    std::uint64_t seen = waiter.generation();
    waiter.wake();
    EXPECT_TRUE(waiter.wait_until(MonoTime::max(), seen));
    EXPECT_FALSE(waiter.wait_until(waiter.now(), waiter.generation())) << "a deadline already reached";
}

// After an advance the released thread may not have run yet. wait_for_parked() must not report its
// old 10 ms deadline, or a test would go on before the worker had finished its step.
TEST(FakeWaiter, ParkedWaitsForTheNextWaitNotTheOneJustReleased) {
    FakeWaiter waiter;
    const MonoTime t0 = waiter.now();
    std::thread worker([&] {
        waiter.wait_until(t0 + 10ms, waiter.generation());
        waiter.wait_until(t0 + 30ms, waiter.generation());
    });
    ASSERT_EQ(waiter.wait_for_parked(), t0 + 10ms);
    waiter.advance(10ms);
    EXPECT_EQ(waiter.wait_for_parked(), t0 + 30ms);
    waiter.advance(20ms);
    worker.join();
    // With the worker joined nobody can park, so this runs into its own 10 ms limit and comes back
    // empty.
    EXPECT_FALSE(waiter.wait_for_parked(10ms)) << "nobody waits any more";
}

TEST(FakeInputSynthesizer, RecordsCallsInOrderAndTracksWhatIsDown) {
    FakeInputSynthesizer synth;
    synth.press_button(MouseButton::right);
    synth.press_key("x");
    // Virtual keys are tracked apart from key texts, so each list below holds just its own kind.
    synth.press_vk(0x74);
    synth.press_key("x");  // already down: nothing changes
    EXPECT_THAT(synth.held_buttons(), ElementsAre(MouseButton::right));
    EXPECT_THAT(synth.held_key_texts(), ElementsAre("x"));
    EXPECT_THAT(synth.held_vks(), ElementsAre(0x74));
    synth.release_key("x");
    synth.release_vk(0x74);
    synth.release_button(MouseButton::right);
    synth.click_button(MouseButton::middle, 2);
    EXPECT_TRUE(synth.nothing_held());
    // Four presses, three releases and one click. The repeated press of "x" counts although it
    // changed nothing, and the double click counts as one call.
    EXPECT_EQ(synth.call_count(), 8u);
    EXPECT_THAT(synth.calls_of(Kind::click_button), ElementsAre(InputCall::click(MouseButton::middle, 2)));
    synth.clear_calls();
    EXPECT_EQ(synth.call_count(), 0u);
}

TEST(FakeInputSynthesizer, RefusesMatchingCallsAndRecordsThemAsFailed) {
    FakeInputSynthesizer synth;
    // Refusing a key text hits its press and its release alike, while the rule for the left button
    // names press_button alone. Other keys and buttons still go through.
    synth.fail_key_text("x");
    synth.fail_vk(0x74);
    synth.fail({.kind = Kind::press_button, .button = MouseButton::left});
    EXPECT_THROW(synth.press_key("x"), InputError);
    EXPECT_THROW(synth.release_key("x"), InputError);
    EXPECT_THROW(synth.press_vk(0x74), InputError);
    EXPECT_THROW(synth.press_button(MouseButton::left), InputError);
    EXPECT_NO_THROW(synth.press_key("y"));
    EXPECT_NO_THROW(synth.press_button(MouseButton::right));
    EXPECT_NO_THROW(synth.press_vk(0x75));
    EXPECT_THAT(synth.held_key_texts(), ElementsAre("y")) << "a refused press puts nothing down";
    // A refused call throws and is still recorded, marked as failed, so tests can see that it was
    // tried.
    EXPECT_EQ(synth.calls().front(), InputCall::press_key("x").as_failed());
    synth.clear_failures();
    EXPECT_NO_THROW(synth.press_key("x"));
}

TEST(FakeInputSynthesizer, HookSeesEachCallAndWaitingForCallsWorksAcrossThreads) {
    FakeInputSynthesizer synth;
    std::vector<InputCall> seen;
    synth.set_on_call([&](const InputCall& c) { seen.push_back(c); });
    std::thread other([&] {
        synth.click_button(MouseButton::left, 1);
        synth.click_button(MouseButton::left, 1);
    });
    EXPECT_TRUE(synth.wait_for_call_count(2));
    // The hook fills `seen` on the other thread, so the join has to come before reading it.
    other.join();
    EXPECT_EQ(seen.size(), 2u);
    // No third call is coming, so the short limit ends the wait with false.
    EXPECT_FALSE(synth.wait_for_call_count(3, 1ms));
}

TEST(FakeKeyListener, DeliversOnlyWhileListening) {
    FakeKeyListener listener;
    std::vector<std::string> heard;
    EXPECT_FALSE(listener.emit_special("f6"));
    // Each event fills either the name or the character, so joining the two gives one plain string
    // per key.
    listener.start_listening([&](const GlobalKeyEvent& e) { heard.push_back(e.name + e.character); }, {});
    EXPECT_TRUE(listener.emit_special("f6"));
    EXPECT_TRUE(listener.emit_character("a"));
    listener.stop_listening();
    // A second stop does no harm but is counted, hence two stops against one start below.
    listener.stop_listening();
    EXPECT_FALSE(listener.emit_special("f7"));
    EXPECT_THAT(heard, ElementsAre("f6", "a"));
    EXPECT_EQ(listener.start_count(), 1u);
    EXPECT_EQ(listener.stop_count(), 2u);

    // The refused start must throw and leave the listener off, not half started.
    listener.fail_next_start("no display");
    EXPECT_THROW(listener.start_listening([](const GlobalKeyEvent&) {}, {}), PlatformError);
    EXPECT_FALSE(listener.listening());
}

// The backend's interfaces and the fake pointers beside them must lead to the same objects, or a
// test would inspect a fake that the code under test never touches.
TEST(FakeBackend, HandsOutTheFakesItOwns) {
    FakeBackend fake = create_fake_backend();
    fake.backend.synthesizer->press_key("q");
    EXPECT_THAT(fake.synthesizer->held_key_texts(), ElementsAre("q"));
    EXPECT_EQ(fake.backend.waiter->now(), fake.waiter->now());
    // The cast brings both sides to the same base type, so the comparison is of one object's
    // address.
    EXPECT_EQ(static_cast<GlobalKeyListener*>(fake.listener), fake.backend.listener.get());
}

}  // namespace
}  // namespace qn
