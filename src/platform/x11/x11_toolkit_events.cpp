#include "platform/x11/x11_toolkit_events.h"

#include <xcb/xcb.h>

#include <cstdint>

// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace qn {

void limit_toolkit_xkb_state_events(xcb_connection_t* connection) {
    if (connection == nullptr) return;
    constexpr std::uint16_t MODIFIERS_AND_GROUP =
        XCB_XKB_STATE_PART_MODIFIER_STATE | XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
        XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE |
        XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectState = 0x3FFF;  // every part is decided here ...
    details.stateDetails = MODIFIERS_AND_GROUP;  // ... and only these are kept
    // The other event kinds the toolkit chose stay as they are: only the state notify is in affectWhich.
    xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0,
                              &details);
    xcb_flush(connection);
}

}  // namespace qn
