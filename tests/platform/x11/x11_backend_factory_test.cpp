/*
 * Checks what the X11 backend factory gives on a usable display and what it tells the user when
 * DISPLAY is unset, names no server or names one without XTest. Those cases change DISPLAY for the
 * whole process through DisplayOverride, which must therefore outlive the factory call. The waiter
 * tests cover the other half: a wait returns true when a wake ended it and false when its deadline
 * did, and a generation read before the wait keeps an earlier wake from being lost.
 */
#include "platform/x11/x11_backend_factory.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform_error.h"
#include "platform/x11/linux_deadline_waiter.h"
#include "x11_test_support.h"

namespace qn {
namespace {

// Points DISPLAY elsewhere for one test and puts it back.
class DisplayOverride {
public:
    explicit DisplayOverride(const char* value) {
        // Copied before the change, since setenv may invalidate the pointer from getenv. If
        // DISPLAY was unset, saved_ stays empty and the destructor unsets it again.
        if (const char* old = std::getenv("DISPLAY")) saved_ = old;
        if (value) {
            setenv("DISPLAY", value, 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    ~DisplayOverride() {
        if (saved_) {
            setenv("DISPLAY", saved_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

private:
    std::optional<std::string> saved_;
};

// An empty result means that the factory threw nothing, so the searches for a message text then
// fail. Exceptions of other types pass through.
std::string factory_error() {
    try {
        create_x11_backend();
    } catch (const PlatformError& e) {
        return e.what();
    }
    return {};
}

TEST(X11BackendFactory, DisplayThatDoesNotExistIsExplainedToTheUser) {
    DisplayOverride display(":4711");
    std::string message = factory_error();
    EXPECT_NE(message.find("\":4711\""), std::string::npos) << message;
    EXPECT_NE(message.find("X11"), std::string::npos) << message;
}

TEST(X11BackendFactory, UnsetDisplayIsExplainedToTheUser) {
    DisplayOverride display(nullptr);
    std::string message = factory_error();
    EXPECT_NE(message.find("DISPLAY is not set"), std::string::npos) << message;
}

TEST(X11BackendFactory, ServerWithoutXTestIsExplainedToTheUser) {
    QN_REQUIRE_DISPLAY();
    test::PrivateXServer server({"-extension", "XTEST"});
    // Declared after the server, so DISPLAY is put back before the server object goes.
    DisplayOverride display(server.display().c_str());
    std::string message = factory_error();
    EXPECT_NE(message.find("no XTest extension"), std::string::npos) << message;
}

TEST(X11BackendFactory, GivesAWorkingBackendOnADisplay) {
    QN_REQUIRE_DISPLAY();
    PlatformBackend backend = create_x11_backend();
    ASSERT_TRUE(backend.synthesizer && backend.listener && backend.waiter);
    EXPECT_NO_THROW(backend.listener->start_listening([](const GlobalKeyEvent&) {}, {}));
    backend.listener->stop_listening();
}

TEST(LinuxDeadlineWaiter, WaitingThreadGetsTheFinestTimerSlack) {
    LinuxDeadlineWaiter waiter;
    unsigned long slack = 0;
    // Starts as true, so that only a wait that really returned false passes the check below.
    bool woken = true;
    // Linux keeps timer slack per thread, so it must be read on the thread that waited, after the
    // wait.
    std::thread([&] {
        woken = waiter.wait_until(waiter.now() + std::chrono::microseconds(100), waiter.generation());
        slack = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    }).join();
    EXPECT_FALSE(woken);
    // The slack is in nanoseconds.
    EXPECT_EQ(slack, 1u);
}

TEST(LinuxDeadlineWaiter, WakeEndsAWaitWithoutDeadline) {
    LinuxDeadlineWaiter waiter;
    // Read before the waker starts: if wake() runs ahead of the wait, the generation has already
    // moved on and the wait returns at once.
    std::uint64_t seen = waiter.generation();
    std::thread waker([&] { waiter.wake(); });
    EXPECT_TRUE(waiter.wait_until(MonoTime::max(), seen));
    waker.join();
    // A wake before the wait is not lost either.
    seen = waiter.generation();
    waiter.wake();
    EXPECT_TRUE(waiter.wait_until(MonoTime::max(), seen));
}

TEST(LinuxDeadlineWaiter, TimedWaitEndsByAWakeOrAtItsDeadline) {
    LinuxDeadlineWaiter waiter;
    // A deadline already past ends the wait at once, as not woken.
    EXPECT_FALSE(waiter.wait_until(waiter.now() - std::chrono::milliseconds(1), waiter.generation()));
    // A wake long before a far deadline ends it as woken.
    std::uint64_t seen = waiter.generation();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        waiter.wake();
    });
    // The hour is far beyond the 20 ms of the waker, so a true result can come only from the wake.
    EXPECT_TRUE(waiter.wait_until(waiter.now() + std::chrono::hours(1), seen));
    waker.join();
    // An earlier wake, seen before the wait, is not lost.
    seen = waiter.generation();
    waiter.wake();
    EXPECT_TRUE(waiter.wait_until(waiter.now() + std::chrono::hours(1), seen));
    EXPECT_NE(waiter.generation(), seen);
}

}  // namespace
}  // namespace qn
