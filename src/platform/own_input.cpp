#include "platform/own_input.h"

namespace qn {

void OwnInputLog::note(Kind kind, std::uint32_t code, bool down, Clock::time_point sent) {
    const std::uint32_t key = slot(kind, code, down);
    std::lock_guard lock(mutex_);
    for (std::size_t reader = 0; reader < pending_.size(); ++reader) {
        // The key listener hears no buttons; a record for it would only wait there to be forgotten.
        if (kind == Kind::button && static_cast<Reader>(reader) == Reader::listener) continue;
        auto& queue = pending_[reader][key];
        if (queue.size() >= MOST_PENDING) queue.pop_front();
        queue.push_back(sent);
    }
}

bool OwnInputLog::take(Reader reader, Kind kind, std::uint32_t code, bool down, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto& queues = pending_[static_cast<std::size_t>(reader)];
    auto it = queues.find(slot(kind, code, down));
    if (it == queues.end()) return false;
    auto& queue = it->second;
    while (!queue.empty() && now - queue.front() > KEEP) queue.pop_front();
    if (queue.empty()) return false;
    queue.pop_front();
    return true;
}

bool ToolkitOwnInputFilter::is_own(std::string_view event_type, void* message) {
    if (event_type != TOOLKIT_INPUT || message == nullptr) return false;
    const auto& input = *static_cast<const ToolkitInput*>(message);
    const bool key = input.kind == OwnInputLog::Kind::key;
    if (input.echo) return key ? own_keys_down_.contains(input.code) : last_press_own_;
    if (!key && input.code >= button_codes_.size()) return false;
    const std::uint32_t code = key ? input.code : button_codes_[input.code];
    const bool own = own_input_->take(OwnInputLog::Reader::window, input.kind, code, input.down);
    if (!key && input.down) last_press_own_ = own;
    if (key && input.down && own) {
        own_keys_down_.insert(input.code);
    } else if (key) {
        own_keys_down_.erase(input.code);
    }
    return own;
}

}  // namespace qn
