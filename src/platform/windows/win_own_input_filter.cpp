#include "platform/windows/win_own_input_filter.h"

#include <windows.h>

#include "platform/windows/win_keys.h"

namespace qn {
namespace {

bool is_input_message(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           (message >= WM_POINTERUPDATE && message <= WM_POINTERUP);
}

}  // namespace

bool WinOwnInputFilter::is_own(std::string_view event_type, void* message) {
    if (event_type != "windows_generic_MSG" || message == nullptr) return false;
    const auto* msg = static_cast<const MSG*>(message);
    // The extra info belongs to the message the thread took last, which is the one being filtered.
    return is_input_message(msg->message) && GetMessageExtraInfo() == static_cast<LPARAM>(WIN_INJECTED_TAG);
}

}  // namespace qn
