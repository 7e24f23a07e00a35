#include "platform/own_input.h"

namespace qn {

void OwnInputLog::note(Kind kind, std::uint32_t code, bool down, Clock::time_point sent) {
    const std::uint32_t key = slot(kind, code, down);
    std::lock_guard lock(mutex_);
    for (auto& reader : pending_) {
        auto& queue = reader[key];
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
