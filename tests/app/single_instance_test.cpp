// The lock's name per session: the same for one display however it is written, different for any other, so that
// copies on separate displays (parallel test sessions among them) never keep each other from starting.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <string>

namespace qn {
namespace {

// An empty text stands for a variable that is not set.
struct SameSessionRow {
    const char* rule;
    std::string wayland_a;
    std::string x_a;
    bool wayland_a_session;
    std::string wayland_b;
    std::string x_b;
    bool wayland_b_session;
    bool same;
};

const char* env(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }

void PrintTo(const SameSessionRow& row, std::ostream* os) { *os << row.rule; }

class SessionLockName : public ::testing::TestWithParam<SameSessionRow> {};

TEST_P(SessionLockName, IsSharedOnlyWithinOneSession) {
    const SameSessionRow& r = GetParam();
    const std::string a = session_lock_name(env(r.wayland_a), env(r.x_a), r.wayland_a_session);
    const std::string b = session_lock_name(env(r.wayland_b), env(r.x_b), r.wayland_b_session);
    EXPECT_EQ(a == b, r.same) << a << " / " << b;
    for (const std::string& name : {a, b}) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_LE(name.size(), 200u) << name;
        EXPECT_TRUE(name.ends_with(".lock")) << name;
    }
}

const std::string LONG_PATH = "/run/user/1000/" + std::string(300, 'w');

INSTANTIATE_TEST_SUITE_P(
    Rows, SessionLockName,
    ::testing::Values(
        SameSessionRow{"ScreenNumberIsTheSameServer", "", ":0", false, "", ":0.1", false, true},
        SameSessionRow{"OtherDisplayNumber", "", ":0", false, "", ":1", false, false},
        SameSessionRow{"ForwardedDisplayIsAnotherServer", "", "localhost:10.0", false, "", ":10", false, false},
        SameSessionRow{"WaylandIgnoresXwaylandDisplay", "wayland-0", ":0", true, "wayland-0", ":1", true, true},
        SameSessionRow{"OtherCompositor", "wayland-0", "", true, "wayland-1", "", true, false},
        SameSessionRow{"WaylandSocketPathsApart", "/tmp/a/wayland-1", "", true, "/tmp/b/wayland-1", "", true, false},
        SameSessionRow{"SameNameOnX11AndWayland", "0", ":0", true, "0", ":0", false, false},
        SameSessionRow{"LongPathsStayApart", LONG_PATH + "1", "", true, LONG_PATH + "2", "", true, false}),
    [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace qn
