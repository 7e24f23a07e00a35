#pragma once

struct xcb_connection_t;

namespace qn {

// The toolkit asks its X connection for every kind of XKB state change, pointer buttons included, so each of our
// clicks would wake its event thread and its UI thread for nothing. It reads only the modifier and group state
// from those events; this narrows its selection to exactly that.
void limit_toolkit_xkb_state_events(xcb_connection_t* connection);

}  // namespace qn
