#include "platform/own_input.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;
using Kind = OwnInputLog::Kind;
using Reader = OwnInputLog::Reader;
const OwnInputLog::Clock::time_point T0{std::chrono::hours(1)};

TEST(OwnInputLog, EachReaderTakesEachRecordOnce) {
    OwnInputLog log;
    log.note(Kind::key, 38, true, T0);
    log.note(Kind::key, 38, false, T0);

    EXPECT_TRUE(log.take(Reader::window, Kind::key, 38, true, T0 + 1ms));
    EXPECT_FALSE(log.take(Reader::window, Kind::key, 38, true, T0 + 1ms)) << "one record, one event";
    EXPECT_TRUE(log.take(Reader::listener, Kind::key, 38, true, T0 + 1ms)) << "the other reader has its own";
    EXPECT_TRUE(log.take(Reader::window, Kind::key, 38, false, T0 + 1ms));
}

TEST(OwnInputLog, ButtonsAreKeptForTheWindowOnly) {
    OwnInputLog log;
    log.note(Kind::button, 1, true, T0);
    EXPECT_FALSE(log.take(Reader::listener, Kind::button, 1, true, T0 + 1ms));
    EXPECT_TRUE(log.take(Reader::window, Kind::button, 1, true, T0 + 1ms));
}

// A person's event that differs from ours in any part is the person's.
struct Mismatch {
    const char* rule;
    Kind kind;
    std::uint32_t code;
    bool down;
};

class OwnInputLogMismatch : public ::testing::TestWithParam<Mismatch> {};

TEST_P(OwnInputLogMismatch, IsNotOurs) {
    OwnInputLog log;
    log.note(Kind::key, 36, true, T0);  // Return pressed
    const Mismatch& m = GetParam();
    EXPECT_FALSE(log.take(Reader::listener, m.kind, m.code, m.down, T0 + 1ms));
    EXPECT_TRUE(log.take(Reader::listener, Kind::key, 36, true, T0 + 1ms)) << "the record was left for its event";
}

INSTANTIATE_TEST_SUITE_P(Parts, OwnInputLogMismatch,
                         ::testing::Values(Mismatch{"other_key", Kind::key, 37, true},
                                           Mismatch{"release_of_the_key", Kind::key, 36, false},
                                           Mismatch{"button_of_the_same_number", Kind::button, 36, true}),
                         [](const auto& info) { return std::string(info.param.rule); });

TEST(OwnInputLog, ARecordNoReaderMetIsForgottenSoAPersonsLaterEventCounts) {
    OwnInputLog log;
    // Our click landed on another window: the window never meets it.
    log.note(Kind::button, 1, true, T0);
    EXPECT_TRUE(log.take(Reader::window, Kind::button, 1, true, T0 + OwnInputLog::KEEP)) << "still ours at KEEP";

    log.note(Kind::button, 1, true, T0);
    EXPECT_FALSE(log.take(Reader::window, Kind::button, 1, true, T0 + OwnInputLog::KEEP + 1ms))
        << "a person's click after KEEP";
}

TEST(OwnInputLog, RecordsAreTakenOldestFirst) {
    OwnInputLog log;
    log.note(Kind::key, 10, true, T0);
    log.note(Kind::key, 10, true, T0 + 400ms);
    // At T0 + 600 ms the first is stale, the second still ours: exactly one event matches.
    EXPECT_TRUE(log.take(Reader::window, Kind::key, 10, true, T0 + 600ms));
    EXPECT_FALSE(log.take(Reader::window, Kind::key, 10, true, T0 + 600ms));
}

TEST(OwnInputLog, AReaderThatNeverLooksKeepsOnlyTheNewestRecords) {
    OwnInputLog log;
    const std::size_t sent = OwnInputLog::MOST_PENDING + 10;
    for (std::size_t i = 0; i < sent; ++i) log.note(Kind::key, 38, true, T0);
    std::size_t taken = 0;
    while (log.take(Reader::listener, Kind::key, 38, true, T0)) ++taken;
    EXPECT_EQ(taken, OwnInputLog::MOST_PENDING);
}

}  // namespace
}  // namespace qn
