#include "platform/x11/x11_own_input_filter.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "x11_test_support.h"

namespace qn {
namespace {

using Kind = OwnInputLog::Kind;

// The xcb events the toolkit hands its native event filter, made by hand.
struct Devices {
    int xi_opcode = 0;
    int xtest_pointer = -1;
    int master_pointer = -1;
};

Devices read_devices() {
    Devices d;
    X11Connection connection;
    int event = 0, error = 0;
    XQueryExtension(connection.display(), "XInputExtension", &d.xi_opcode, &event, &error);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(connection.display(), XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const std::string name = devices[i].name;
        if (devices[i].use == XISlavePointer && name.ends_with("XTEST pointer")) d.xtest_pointer = devices[i].deviceid;
        if (devices[i].use == XIMasterPointer) d.master_pointer = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return d;
}

// Events carry the server's time, which on this local server is our steady clock's milliseconds.
xcb_input_button_press_event_t xi_button(const Devices& d, bool press, unsigned button, int sourceid,
                                         std::uint32_t time = OwnInputLog::now_ms(), int deviceid = -1) {
    xcb_input_button_press_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_GE_GENERIC;
    e.extension = static_cast<std::uint8_t>(d.xi_opcode);
    e.event_type = press ? XCB_INPUT_BUTTON_PRESS : XCB_INPUT_BUTTON_RELEASE;
    e.deviceid = static_cast<xcb_input_device_id_t>(deviceid < 0 ? d.master_pointer : deviceid);
    e.sourceid = static_cast<xcb_input_device_id_t>(sourceid);
    e.detail = button;
    e.time = time;
    return e;
}

xcb_key_press_event_t core_key(bool press, unsigned keycode, std::uint32_t time = OwnInputLog::now_ms()) {
    xcb_key_press_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    e.detail = static_cast<xcb_keycode_t>(keycode);
    e.time = time;
    return e;
}

class X11OwnInputFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        QN_REQUIRE_DISPLAY();
        devices = read_devices();
        ASSERT_GE(devices.xtest_pointer, 0) << "the server has no XTEST pointer";
        filter = std::make_unique<X11OwnInputFilter>(own);
    }
    template <typename Event>
    bool is_own(Event event) {
        return filter->is_own("xcb_generic_event_t", &event);
    }
    std::shared_ptr<OwnInputLog> own = std::make_shared<OwnInputLog>();
    std::unique_ptr<X11OwnInputFilter> filter;
    Devices devices;
};

TEST_F(X11OwnInputFilterTest, OurClickFromTheXtestPointerIsOursOnceAndAPersonsNextClickIsNot) {
    own->note(Kind::button, 1, true);
    own->note(Kind::button, 1, false);
    EXPECT_TRUE(is_own(xi_button(devices, true, 1, devices.xtest_pointer)));
    EXPECT_TRUE(is_own(xi_button(devices, false, 1, devices.xtest_pointer)));
    EXPECT_FALSE(is_own(xi_button(devices, true, 1, devices.xtest_pointer))) << "xdotool's click after ours";
    EXPECT_FALSE(is_own(xi_button(devices, false, 1, devices.xtest_pointer)));
}

TEST_F(X11OwnInputFilterTest, AClickOfAnotherDeviceIsAPersonsEvenWhileOursIsPending) {
    own->note(Kind::button, 1, true);
    EXPECT_FALSE(is_own(xi_button(devices, true, 1, devices.master_pointer)));
    EXPECT_TRUE(is_own(xi_button(devices, true, 1, devices.xtest_pointer))) << "ours still waits for its event";
}

TEST_F(X11OwnInputFilterTest, AnotherButtonIsNotOurs) {
    own->note(Kind::button, 1, true);
    EXPECT_FALSE(is_own(xi_button(devices, true, 3, devices.xtest_pointer)));
}

TEST_F(X11OwnInputFilterTest, CoreKeyEventsAreOursByTheLogAlone) {
    own->note(Kind::key, 65, true);  // space on the usual keymaps
    own->note(Kind::key, 65, false);
    EXPECT_TRUE(is_own(core_key(true, 65)));
    EXPECT_TRUE(is_own(core_key(false, 65)));
    EXPECT_FALSE(is_own(core_key(true, 65)));
    EXPECT_FALSE(is_own(core_key(true, 36)));
}

// Key Holder presses its held key again every 20 ms; the toolkit gets each such press as a release and a press
// with the press's time. Neither half is a person's, a press again that the server made nothing of leaves no
// record behind, and after the stop the person's own press of that key is the person's.
TEST_F(X11OwnInputFilterTest, KeyHolderPressesAgainAreOursHalvesIncludedAndLeaveNothingForAPerson) {
    constexpr unsigned A = 38;
    const std::uint32_t t0 = OwnInputLog::now_ms();
    auto note = [&](bool down, std::uint32_t at) { own->note(Kind::key, A, down, OwnInputLog::Clock::now(), at); };
    note(true, t0);
    EXPECT_TRUE(is_own(core_key(true, A, t0)));
    note(true, t0 + 20);
    EXPECT_TRUE(is_own(core_key(false, A, t0 + 20))) << "first half of the pair";
    EXPECT_TRUE(is_own(core_key(true, A, t0 + 20)));
    note(true, t0 + 40);  // the server makes nothing of this one
    note(false, t0 + 60);
    EXPECT_TRUE(is_own(core_key(false, A, t0 + 60))) << "the stop's release";
    EXPECT_FALSE(is_own(core_key(true, A, t0 + 70))) << "the person's press of the key right after the stop";
    EXPECT_FALSE(is_own(core_key(false, A, t0 + 80))) << "and its release";
}

// How the copies of clicks reach the window: each XTEST event comes as the slave device's copy and the master's.
struct CopyOrderRow {
    const char* rule;
    int clicks;
    // The window manager holds every press back until it replays it: all slave copies of the clicks come first,
    // then the master copies. Otherwise each master copy follows its slave copy at once.
    bool held_back;
};

void PrintTo(const CopyOrderRow& row, std::ostream* os) { *os << row.rule; }

class X11OwnClickCopies : public X11OwnInputFilterTest, public ::testing::WithParamInterface<CopyOrderRow> {};

// Every copy of our clicks is ours, in either order and however many a replay held back; a person's click with
// the same button right after them (xdotool's, also an XTEST device) is the person's, both copies.
TEST_P(X11OwnClickCopies, EveryCopyOfOurClicksIsOursAndAPersonsClickAfterIsNot) {
    const CopyOrderRow& row = GetParam();
    const std::uint32_t t0 = OwnInputLog::now_ms();
    struct Event {
        bool press;
        std::uint32_t time;
    };
    std::vector<Event> events;
    for (int i = 0; i < row.clicks; ++i) {
        // Clicks 1 ms apart, pressed and released within one millisecond as our clicker sends them.
        const std::uint32_t at = t0 + static_cast<std::uint32_t>(i);
        own->note(Kind::button, 1, true, OwnInputLog::Clock::now(), at);
        own->note(Kind::button, 1, false, OwnInputLog::Clock::now(), at);
        events.push_back({true, at});
        events.push_back({false, at});
    }
    const int slave = devices.xtest_pointer;
    const int master = devices.master_pointer;
    int ours = 0;
    if (row.held_back) {
        for (const Event& e : events) ours += is_own(xi_button(devices, e.press, 1, slave, e.time, slave)) ? 1 : 0;
        for (const Event& e : events) ours += is_own(xi_button(devices, e.press, 1, slave, e.time, master)) ? 1 : 0;
    } else {
        for (const Event& e : events) {
            ours += is_own(xi_button(devices, e.press, 1, slave, e.time, slave)) ? 1 : 0;
            ours += is_own(xi_button(devices, e.press, 1, slave, e.time, master)) ? 1 : 0;
        }
    }
    EXPECT_EQ(ours, 4 * row.clicks) << "a copy of our click was taken for a person's";
    // The person clicks within the same millisecond as our last click: the time alone does not tell.
    const std::uint32_t last = t0 + static_cast<std::uint32_t>(row.clicks - 1);
    for (const bool press : {true, false}) {
        EXPECT_FALSE(is_own(xi_button(devices, press, 1, slave, last, slave))) << "the person's slave copy";
        EXPECT_FALSE(is_own(xi_button(devices, press, 1, slave, last, master))) << "the person's master copy";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, X11OwnClickCopies,
                         ::testing::Values(CopyOrderRow{"one_click_copies_in_turn", 1, false},
                                           CopyOrderRow{"one_click_replayed_by_a_window_manager", 1, true},
                                           CopyOrderRow{"many_fast_clicks_replayed_late", 40, true}),
                         [](const auto& info) { return std::string(info.param.rule); });

xcb_enter_notify_event_t core_enter(std::uint32_t time, std::uint8_t detail = XCB_NOTIFY_DETAIL_NONLINEAR) {
    xcb_enter_notify_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_ENTER_NOTIFY;
    e.detail = detail;
    e.mode = XCB_NOTIFY_MODE_NORMAL;
    e.time = time;
    return e;
}

// On a local server a record matches only an event stamped soon after its send: our key that went to another
// window is no reason to take a person's later key; and our click that went elsewhere is forgotten when the
// pointer comes into the window, so the person's click there is the person's.
TEST_F(X11OwnInputFilterTest, ARecordWhoseEventNeverCameCannotTakeAPersonsLaterEvent) {
    const std::uint32_t t0 = OwnInputLog::now_ms();
    own->note(Kind::key, 65, true, OwnInputLog::Clock::now(), t0);
    EXPECT_FALSE(is_own(core_key(true, 65, t0 + OwnInputLog::NEAR_MS + 1)));

    own->note(Kind::button, 1, true, OwnInputLog::Clock::now(), t0);
    own->note(Kind::button, 1, false, OwnInputLog::Clock::now(), t0);
    EXPECT_FALSE(is_own(core_enter(t0 + 20, XCB_NOTIFY_DETAIL_INFERIOR))) << "an enter event is nobody's input";
    EXPECT_FALSE(is_own(core_enter(t0 + 30)));
    EXPECT_FALSE(is_own(xi_button(devices, true, 1, devices.xtest_pointer, t0 + 40))) << "the person's click";
    EXPECT_FALSE(is_own(xi_button(devices, false, 1, devices.xtest_pointer, t0 + 40)));
}

// A server that takes our requests late (a loaded machine) stamps our clicks late: while the pointer stays in the
// window they are ours all the same, and a pointer that only moved between the window's own widgets (an enter from
// a child) forgets nothing.
TEST_F(X11OwnInputFilterTest, OurClicksStampedLateByABusyServerAreOurs) {
    const std::uint32_t t0 = OwnInputLog::now_ms();
    for (std::uint32_t i = 0; i < 3; ++i) {
        own->note(Kind::button, 1, true, OwnInputLog::Clock::now(), t0 + i);
        own->note(Kind::button, 1, false, OwnInputLog::Clock::now(), t0 + i);
    }
    EXPECT_FALSE(is_own(core_enter(t0 + 100, XCB_NOTIFY_DETAIL_INFERIOR)));
    const std::uint32_t late = t0 + 2 * OwnInputLog::NEAR_MS;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(is_own(xi_button(devices, true, 1, devices.xtest_pointer, late))) << "press " << i;
        EXPECT_TRUE(is_own(xi_button(devices, false, 1, devices.xtest_pointer, late))) << "release " << i;
    }
}

TEST_F(X11OwnInputFilterTest, SentEventsAndOtherTypesAreNeverOurs) {
    own->note(Kind::key, 65, true);
    xcb_key_press_event_t sent = core_key(true, 65);
    sent.response_type |= 0x80;
    EXPECT_FALSE(is_own(sent));
    xcb_key_press_event_t key = core_key(true, 65);
    EXPECT_FALSE(filter->is_own("windows_generic_MSG", &key));
    EXPECT_FALSE(filter->is_own("xcb_generic_event_t", nullptr));
    EXPECT_TRUE(is_own(key)) << "the record was left for its event";
}

}  // namespace
}  // namespace qn
