#include "app/crash_log.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "temp_dir.h"

namespace fs = std::filesystem;

// Outside any namespace and not inlined, so that their names stand in the recorded trace as written here.
[[gnu::noinline]] void crash_log_test_thrower(const std::string& message) { throw std::runtime_error(message); }
[[gnu::noinline]] void crash_log_test_caller(const std::string& message) {
    crash_log_test_thrower(message);
    asm volatile("");  // keeps the call from becoming a jump that drops this frame
}
[[gnu::noinline]] void crash_log_test_caller_of(const std::function<void()>& thrower) {
    thrower();
    asm volatile("");
}
[[gnu::noinline]] void crash_log_test_library_thrower() {
    std::vector<int> empty;
    static_cast<void>(empty.at(3));
}

namespace qn {
namespace {

struct CustomFailure : std::logic_error {
    using std::logic_error::logic_error;
};

// std::exception is not the first base: a reference to it lies inside the thrown object, not at its start.
struct Tagged {
    virtual ~Tagged() = default;
    int tag = 7;
};
struct TaggedFailure : Tagged, std::runtime_error {
    explicit TaggedFailure(const std::string& message) : std::runtime_error(message) {}
};

// Each test runs in a fresh working directory, since the log goes to the working directory.
class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override { fs::current_path(dir_.path()); }
    void TearDown() override { fs::current_path(previous_); }

    GuardResult run(const std::function<void()>& body) { return run_guarded(body, console_, errors_); }
    std::string log_text() const { return test::read_text(log_path()); }
    bool log_exists() const { return fs::exists(log_path()); }
    fs::path log_path() const { return dir_.path() / CRASH_LOG_NAME; }

    std::ostringstream console_;
    std::ostringstream errors_;
    test::TempDir dir_;

private:
    fs::path previous_ = fs::current_path();
};

TEST_F(CrashLogTest, CompletedBodyPrintsAndWritesNothing) {
    EXPECT_EQ(run([] {}), GuardResult::completed);
    EXPECT_EQ(exit_status(GuardResult::completed), 0);
    EXPECT_EQ(console_.str(), "");
    EXPECT_FALSE(log_exists());
}

TEST_F(CrashLogTest, ConsoleShowsEmptyLineBannerFailureTextAndOneMoreLineEnd) {
    GuardResult result = run([] { crash_log_test_caller("window could not be built"); });

    EXPECT_EQ(result, GuardResult::failure_logged);
    EXPECT_EQ(exit_status(result), 1) << "a crash is no success for the shell";
    std::string failure = log_text();
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure.back(), '\n');
    EXPECT_EQ(console_.str(), "\n=== EIN FEHLER IST AUFGETRETEN ===\n" + failure + "\n");
    EXPECT_EQ(failure.find("EIN FEHLER"), std::string::npos) << "the log holds the failure text alone";
    EXPECT_EQ(errors_.str(), "");
}

TEST_F(CrashLogTest, FailureTextNamesTheCallsOutermostFirstThenKindAndMessage) {
    run([] { crash_log_test_caller("window could not be built"); });
    std::string failure = log_text();

    std::size_t caller = failure.find("crash_log_test_caller");
    std::size_t thrower = failure.find("crash_log_test_thrower");
    ASSERT_NE(caller, std::string::npos) << failure;
    ASSERT_NE(thrower, std::string::npos) << failure;
    EXPECT_LT(caller, thrower) << failure;
    EXPECT_TRUE(failure.ends_with("\nstd::runtime_error: window could not be built\n")) << failure;
    // The trace starts at the program's entry, not in the C runtime's start-up.
    EXPECT_EQ(failure.find("_start"), std::string::npos) << failure;
}

TEST_F(CrashLogTest, LaterFailureReplacesTheEarlierLog) {
    {
        std::ofstream earlier(log_path());
        earlier << std::string(10000, 'x') << "\nearlier failure\n";
    }
    run([] { crash_log_test_caller("second failure"); });

    std::string failure = log_text();
    EXPECT_EQ(failure.find("earlier failure"), std::string::npos);
    EXPECT_EQ(failure.find('x' + std::string(100, 'x')), std::string::npos);
    EXPECT_TRUE(failure.ends_with("std::runtime_error: second failure\n")) << failure;
}

struct KindRow {
    const char* rule;
    std::function<void()> body;
    std::string last_line;
    const char* named_call;  // a call the trace must show
};

void PrintTo(const KindRow& row, std::ostream* out) { *out << row.rule; }

class CrashLogKindTest : public CrashLogTest, public ::testing::WithParamInterface<KindRow> {};

TEST_P(CrashLogKindTest, LastLineIsDemangledKindAndMessage) {
    run(GetParam().body);
    std::string failure = log_text();

    EXPECT_TRUE(failure.ends_with("\n" + GetParam().last_line + "\n")) << failure;
    EXPECT_NE(failure.find(GetParam().named_call), std::string::npos) << failure;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashLogKindTest,
    ::testing::Values(
        KindRow{"OwnTypeIsNamedWithItsNamespace", [] { throw CustomFailure("bad state"); },
                "qn::(anonymous namespace)::CustomFailure: bad state", "LastLineIsDemangledKindAndMessage"},
        KindRow{"ThrowInsideTheStandardLibraryIsTraced", [] { crash_log_test_library_thrower(); },
                "std::out_of_range: vector::_M_range_check: __n (which is 3) >= this->size() (which is 0)",
                "crash_log_test_library_thrower"},
        KindRow{"NonExceptionTypeHasKindOnly", [] { throw 42; }, "int", "LastLineIsDemangledKindAndMessage"},
        KindRow{"RethrownFailureKeepsTheOriginalThrow",
                [] {
                    try {
                        crash_log_test_thrower("passed on");
                    } catch (...) {
                        throw;
                    }
                },
                "std::runtime_error: passed on", "crash_log_test_thrower"}),
    [](const ::testing::TestParamInfo<KindRow>& info) { return std::string(info.param.rule); });

// A destructor that throws and catches during the unwinding must not lend its trace to the failure.
TEST_F(CrashLogTest, TraceBelongsToTheEscapingFailureNotToALaterCaughtOne) {
    struct CatchesInItsDestructor {
        ~CatchesInItsDestructor() {
            try {
                throw std::runtime_error("handled while unwinding");
            } catch (const std::exception&) {
            }
        }
    };
    run([] {
        CatchesInItsDestructor guard;
        crash_log_test_caller("the real failure");
    });
    std::string failure = log_text();

    EXPECT_NE(failure.find("crash_log_test_thrower"), std::string::npos) << failure;
    EXPECT_NE(failure.find("crash_log_test_caller"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("CatchesInItsDestructor"), std::string::npos) << failure;
}

TEST_F(CrashLogTest, TraceIsFoundWhenStdExceptionIsNotTheFirstBase) {
    run([] { crash_log_test_caller_of([] { throw TaggedFailure("second base"); }); });
    std::string failure = log_text();
    EXPECT_EQ(failure.find("not recorded"), std::string::npos) << failure;
    EXPECT_NE(failure.find("crash_log_test_caller_of"), std::string::npos) << failure;
    EXPECT_TRUE(failure.ends_with("qn::(anonymous namespace)::TaggedFailure: second base\n")) << failure;
}

// The log is written beside and renamed over the old one: whatever stands at the name (a symbolic link to
// another file, a hard link shared with another name) is replaced, and what it pointed at is left alone.
// A link standing at the log's name is replaced, and what it points to stays as it was. Where the system makes
// no links of that kind (Wine has no symbolic links) there is nothing to replace.
struct LinkRow {
    const char* rule;
    void (*make)(const fs::path& target, const fs::path& link, std::error_code& error);
};

void PrintTo(const LinkRow& row, std::ostream* os) { *os << row.rule; }

class CrashLogLinkTest : public CrashLogTest, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(CrashLogLinkTest, LinkAtTheLogsNameIsReplacedNotWrittenThrough) {
    const fs::path elsewhere = dir_.path() / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep me\n";
    std::error_code error;
    GetParam().make(elsewhere, log_path(), error);
    if (error) GTEST_SKIP() << "this system makes no such link: " << error.message();

    EXPECT_EQ(run([] { crash_log_test_caller("through a link"); }), GuardResult::failure_logged);
    EXPECT_FALSE(fs::is_symlink(log_path()));
    EXPECT_NE(log_text().find("through a link"), std::string::npos);
    EXPECT_EQ(test::read_text(elsewhere), "keep me\n");

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.txt", std::string(CRASH_LOG_NAME)}))
        << "no file is left beside the log";
}

INSTANTIATE_TEST_SUITE_P(
    Links, CrashLogLinkTest,
    ::testing::Values(LinkRow{"symbolic_link", [](const fs::path& t, const fs::path& l,
                                                  std::error_code& e) { fs::create_symlink(t, l, e); }},
                      LinkRow{"hard_link", [](const fs::path& t, const fs::path& l,
                                              std::error_code& e) { fs::create_hard_link(t, l, e); }}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(CrashLogTest, UnwritableLogIsReportedAndEndsWithFailureStatus) {
    fs::create_directory(log_path());  // even root cannot open a directory as a file

    GuardResult result = run([] { crash_log_test_caller("disk trouble"); });

    EXPECT_EQ(result, GuardResult::log_failed);
    EXPECT_EQ(exit_status(result), 1);
    EXPECT_TRUE(console_.str().starts_with("\n=== EIN FEHLER IST AUFGETRETEN ===\n")) << console_.str();
    EXPECT_NE(console_.str().find("std::runtime_error: disk trouble\n\n"), std::string::npos);
    EXPECT_NE(errors_.str().find(std::string(CRASH_LOG_NAME)), std::string::npos) << errors_.str();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
        << "the file written beside the log is removed again";
}

#if !defined(_WIN32)
// In a folder others may write to, a log another user left (or planted) is theirs: it is neither replaced nor
// written through.
TEST_F(CrashLogTest, LogOfAnotherUserIsNotReplaced) {
    std::ofstream(log_path()) << "theirs\n";
    if (::chown(log_path().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only root can give a file away";

    EXPECT_EQ(run([] { crash_log_test_caller("not over theirs"); }), GuardResult::log_failed);
    EXPECT_EQ(test::read_text(log_path()), "theirs\n");
    EXPECT_NE(errors_.str().find(std::string(CRASH_LOG_NAME)), std::string::npos) << errors_.str();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
        << "the file written beside the log is removed again";
}
#endif

}  // namespace
}  // namespace qn
