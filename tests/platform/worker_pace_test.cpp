#include "platform/worker_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace qn {
namespace {

using namespace std::chrono_literals;
using Clock = WorkerPace::Clock;

struct Step {
    std::chrono::microseconds at;  // when the step began, from the run's start
    Clock::duration until_next;    // the time to the step after it
    bool looks;                    // whether the worker looks in after it
    bool fast;                     // the pace as of then
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

constexpr Clock::duration NONE = Clock::duration::max();

class WorkerPaceTest : public ::testing::TestWithParam<Case> {};

TEST_P(WorkerPaceTest, LooksInWhenThePaceTurnsAndEveryFewMillisecondsWhileFast) {
    WorkerPace pace;
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        EXPECT_EQ(pace.look_now(start + step.at, step.until_next), step.looks) << "step " << i;
        EXPECT_EQ(pace.fast(), step.fast) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Paces, WorkerPaceTest,
                         ::testing::Values(
                             // An idle worker, or one that steps slowly, never takes the listener's lock.
                             Case{"IdleAndSlowStepsNeverLook",
                                  {{0us, NONE, false, false},
                                   {10ms, 20ms, false, false},
                                   {30ms, 100ms, false, false},
                                   {130ms, NONE, false, false}}},
                             // At 1 ms: a look at the first fast step, then one every 2 ms, not at every step.
                             Case{"OneMillisecondStepsLookEveryOtherStep",
                                  {{0us, 1ms, true, true},
                                   {1ms, 1ms, false, true},
                                   {2ms, 1ms, true, true},
                                   {3ms, 1ms, false, true},
                                   {4ms, 1ms, true, true}}},
                             // At 0.1 ms: one look in twenty steps.
                             Case{"TenthOfAMillisecondLooksEveryTwoMilliseconds",
                                  {{0us, 100us, true, true},
                                   {100us, 100us, false, true},
                                   {1900us, 100us, false, true},
                                   {2000us, 100us, true, true},
                                   {2100us, 100us, false, true},
                                   {4000us, 100us, true, true}}},
                             // Slowing down or ending is told at once, even within 2 ms of the last look: the listener
                             // must read again by itself.
                             Case{"TheEndOfFastStepsIsToldAtOnce",
                                  {{0us, 1ms, true, true}, {1ms, NONE, true, false}, {2ms, NONE, false, false}}},
                             Case{"ASlowerPaceIsToldAtOnce", {{0us, 1ms, true, true}, {500us, 50ms, true, false}}},
                             // 5 ms apart is still fast, just over it is slow.
                             Case{"TheBoundary",
                                  {{0us, 5ms, true, true},
                                   {5ms, 5ms, true, true},
                                   {10ms, 5001us, true, false},
                                   {15ms, 5001us, false, false}}}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace qn
