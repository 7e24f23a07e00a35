#include "platform/x11/x11_own_input_filter.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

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

xcb_input_button_press_event_t xi_button(const Devices& d, bool press, unsigned button, int sourceid) {
    xcb_input_button_press_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_GE_GENERIC;
    e.extension = static_cast<std::uint8_t>(d.xi_opcode);
    e.event_type = press ? XCB_INPUT_BUTTON_PRESS : XCB_INPUT_BUTTON_RELEASE;
    e.deviceid = static_cast<xcb_input_device_id_t>(d.master_pointer);
    e.sourceid = static_cast<xcb_input_device_id_t>(sourceid);
    e.detail = button;
    return e;
}

xcb_key_press_event_t core_key(bool press, unsigned keycode) {
    xcb_key_press_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    e.detail = static_cast<xcb_keycode_t>(keycode);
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
