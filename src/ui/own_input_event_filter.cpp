#include "ui/own_input_event_filter.h"

#include <QByteArray>
#include <string_view>

namespace qn {

bool OwnInputEventFilter::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
    try {
        return filter_.is_own(std::string_view(event_type.constData(), static_cast<std::size_t>(event_type.size())),
                              message);
    } catch (...) {
        return false;  // when in doubt, the event is a person's
    }
}

}  // namespace qn
