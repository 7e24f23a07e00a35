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

}  // namespace qn
