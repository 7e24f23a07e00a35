#include "platform/own_input.h"

#include <algorithm>
#include <iterator>

namespace qn {

std::uint32_t OwnInputLog::now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t OwnInputLog::wall_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void OwnInputLog::note(Kind kind, std::uint32_t code, bool down, Clock::time_point sent, std::uint32_t time) {
    const std::uint32_t key = slot(kind, code, down);
    std::lock_guard lock(mutex_);
    const std::uint64_t order = next_order_++;
    for (std::size_t reader = 0; reader < pending_.size(); ++reader) {
        // The key listener hears no buttons; a record for it would only wait there to be forgotten.
        if (kind == Kind::button && static_cast<Reader>(reader) == Reader::listener) continue;
        auto& queue = pending_[reader][key];
        if (queue.size() >= MOST_PENDING) queue.pop_front();
        queue.push_back({sent, order, time});
    }
}

template <typename Matches>
bool OwnInputLog::take_first(Reader reader, Kind kind, std::uint32_t code, bool down, Clock::time_point now,
                             Clock::duration keep, Matches matches) {
    std::lock_guard lock(mutex_);
    auto& queues = pending_[static_cast<std::size_t>(reader)];
    auto it = queues.find(slot(kind, code, down));
    if (it == queues.end()) return false;
    Queue& queue = it->second;
    while (!queue.empty() && now - queue.front().sent > keep) queue.pop_front();
    const auto found = std::find_if(queue.begin(), queue.end(), matches);
    if (found == queue.end()) return false;
    const std::uint64_t order = found->order;
    queue.erase(queue.begin(), std::next(found));
    // Our events of one key or button reach a reader in the order we sent them: what came before this one of the
    // other state went elsewhere, or never came (a re-press of a held key that the server made nothing of).
    if (auto other = queues.find(slot(kind, code, !down)); other != queues.end()) {
        Queue& before = other->second;
        while (!before.empty() && before.front().order < order) before.pop_front();
    }
    return true;
}

bool OwnInputLog::take(Reader reader, Kind kind, std::uint32_t code, bool down, Clock::time_point now) {
    return take_first(reader, kind, code, down, now, KEEP, [](const Record&) { return true; });
}

bool OwnInputLog::take_exact(Reader reader, Kind kind, std::uint32_t code, bool down, std::uint32_t time,
                             Clock::time_point now) {
    // No person's event carries one of our stamps, so a record may wait as long as a busy window takes.
    return take_first(reader, kind, code, down, now, EXACT_KEEP, [time](const Record& r) { return r.time == time; });
}

bool OwnInputLog::take_near(Reader reader, Kind kind, std::uint32_t code, bool down, std::uint32_t time,
                            Clock::time_point now, std::uint32_t near_ms) {
    // The stamp decides, so the record may wait as long as a stamped one: a reader that falls behind (a window busy
    // with a fast clicker's clicks that a window manager held back) still knows its own events. Unsigned, so a stamp
    // well before the send wraps round to far beyond the span.
    return take_first(reader, kind, code, down, now, EXACT_KEEP, [time, near_ms](const Record& r) {
        return time - r.time + NEAR_BEFORE_MS <= near_ms + NEAR_BEFORE_MS;
    });
}

void OwnInputLog::forget_before(Reader reader, Kind kind, std::uint32_t time) {
    std::lock_guard lock(mutex_);
    for (auto& [key, queue] : pending_[static_cast<std::size_t>(reader)]) {
        if (static_cast<Kind>(key >> 31) != kind) continue;
        // Unsigned: a record sent after `time` is "before" it by more than half the range.
        std::erase_if(queue, [time](const Record& r) { return r.time != time && time - r.time < STAMP_SHIFT; });
    }
}

bool ToolkitOwnInputFilter::is_own(std::string_view event_type, void* message) {
    if (event_type != TOOLKIT_INPUT || message == nullptr) return false;
    const auto& input = *static_cast<const ToolkitInput*>(message);
    const bool key = input.kind == OwnInputLog::Kind::key;
    if (input.echo) return key ? own_keys_down_.contains(input.code) : last_press_own_;
    if (!key && input.code >= button_codes_.size()) return false;
    const std::uint32_t code = key ? input.code : button_codes_[input.code];
    constexpr auto WINDOW = OwnInputLog::Reader::window;
    bool own = false;
    switch (match_) {
        case Match::exact:
            own = own_input_->take_exact(WINDOW, input.kind, code, input.down, input.time);
            break;
        case Match::nearby:
            own = !input.doubt_is_persons && own_input_->take_near(WINDOW, input.kind, code, input.down, input.time);
            break;
        case Match::by_order:
            own = !input.doubt_is_persons && own_input_->take(WINDOW, input.kind, code, input.down);
            break;
    }
    if (!key && input.down) last_press_own_ = own;
    if (key && input.down && own) {
        own_keys_down_.insert(input.code);
    } else if (key) {
        own_keys_down_.erase(input.code);
    }
    return own;
}

}  // namespace qn
