#include "platform/wayland/portal_input_synthesizer.h"

#include <linux/input-event-codes.h>
#include <pthread.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <algorithm>
#include <string>
#include <utility>

#include "platform/platform_error.h"
#include "platform/wayland/portal_remote_desktop.h"

namespace qn {
namespace {

// The first call may start the portal and its desktop part.
constexpr int OFFER_TIMEOUT_MS = 10000;
constexpr char ACCESS_DENIED[] = "org.freedesktop.DBus.Error.AccessDenied";
// The portal itself is gone, and with its connection to Mutter every session it held.
constexpr char SERVICE_UNKNOWN[] = "org.freedesktop.DBus.Error.ServiceUnknown";
constexpr char NAME_HAS_NO_OWNER[] = "org.freedesktop.DBus.Error.NameHasNoOwner";

MouseButton mouse_button(std::uint32_t code) {
    switch (code) {
        case BTN_RIGHT:
            return MouseButton::right;
        case BTN_MIDDLE:
            return MouseButton::middle;
        default:
            return MouseButton::left;
    }
}

}  // namespace

PortalInputSynthesizer::PortalInputSynthesizer(std::unique_ptr<WaylandClient> client,
                                               std::shared_ptr<OwnInputLog> own_input, QDBusConnection bus,
                                               Timing timing)
    : WaylandSeatSynthesizer(std::move(client), std::move(own_input), HeldInput::Backend::portal, nullptr),
      timing_(timing),
      bus_(std::move(bus)),
      portal_(std::make_unique<PortalRemoteDesktop>(bus_, timing.question_timeout)),
      held_(program_held_input()) {
    held_->set_backend(HeldInput::Backend::portal);
    // The portal's devices appear only once the person agrees; the seat's keyboard is the person's own.
    this->client().load_keymap();
    portal_->closed = [this] {
        {
            std::lock_guard lock(mutex_);
            end_session_locked();
        }
        if (revoked_) revoked_();
    };
    sender_ = std::thread([this] { send_loop(); });
}

PortalInputSynthesizer::~PortalInputSynthesizer() {
    release_held_at_end();
    {
        std::lock_guard lock(outbox_mutex_);
        sender_exit_ = true;
    }
    outbox_changed_.notify_all();
    sender_.join();  // after the last release went out
    portal_->closed = nullptr;
    portal_->close();
    // Mutter lets go of what the session's devices held, a release that failed at the end too.
    held_->clear();
}

bool PortalInputSynthesizer::fits(const QDBusConnection& bus) {
    return PortalRemoteDesktop::offered(bus, OFFER_TIMEOUT_MS);
}

void PortalInputSynthesizer::ask(Answered answered) {
    if (!bus_.isConnected()) throw PlatformError("There is no session D-Bus to reach the desktop's portal.");
    portal_->ask([this, answered = std::move(answered)](Answer answer, const std::string& detail) {
        if (answer == Answer::granted) {
            std::lock_guard lock(mutex_);
            session_ = portal_->session();
            keys_down_.clear();
            granted_.store(true);
            std::lock_guard outbox_lock(outbox_mutex_);
            live_session_ = session_;
        }
        if (answered) answered(answer, detail);
    });
}

void PortalInputSynthesizer::withdraw() { portal_->withdraw(); }

void PortalInputSynthesizer::end_session_locked() {
    {
        std::lock_guard lock(outbox_mutex_);
        forget_session_locked(session_);
    }
    session_.clear();
    keys_down_.clear();
    granted_.store(false);
}

void PortalInputSynthesizer::forget_session_locked(const QString& session) {
    if (session.isEmpty() || session != live_session_) return;
    live_session_.clear();
    std::erase_if(outbox_, [&](const Outgoing& out) { return out.session == session; });
    // Only this synthesizer writes the program's record, and everything it sent went through this session.
    held_->clear();
    held_->set_backend(HeldInput::Backend::portal);
    outbox_changed_.notify_all();
}

std::size_t PortalInputSynthesizer::unsent() const {
    std::lock_guard lock(outbox_mutex_);
    return outbox_.size();
}

void PortalInputSynthesizer::note_in_record_locked(const Event& event, bool down) {
    if (event.kind == Event::Kind::keycode) {
        held_->set_key(event.code + EVDEV_OFFSET, down);
    } else {
        held_->set_button(mouse_button(event.code), down);
    }
}

void PortalInputSynthesizer::send_device_key(std::uint32_t keycode, bool down, std::uint32_t /*time*/) {
    queue_.push_back({Event::Kind::keycode, keycode - EVDEV_OFFSET, down});
    if (down) {
        keys_down_.insert(keycode);
    } else {
        keys_down_.erase(keycode);
    }
}

void PortalInputSynthesizer::send_device_button(std::uint32_t button, bool down, std::uint32_t /*time*/) {
    queue_.push_back({Event::Kind::button, button, down});
}

bool PortalInputSynthesizer::sends_press_again(std::uint32_t keycode) const { return !keys_down_.contains(keycode); }

// Never waits for the portal: the caller may hold the engine's lock, which a stop needs at once.
void PortalInputSynthesizer::flush_device() {
    const std::vector<Event> events = std::exchange(queue_, {});
    if (session_.isEmpty()) {
        // Releases were let go of with the session.
        if (std::any_of(events.begin(), events.end(), [](const Event& e) { return e.down; })) {
            throw InputError("The desktop does not allow Quarnello NEON's input (yet): no permission.");
        }
        return;
    }
    {
        std::lock_guard lock(outbox_mutex_);
        for (std::size_t i = 0; i < events.size(); ++i) {
            const Event& event = events[i];
            const bool tap =
                event.down && i + 1 < events.size() && events[i + 1] == Event{event.kind, event.code, false};
            if (tap && outbox_.size() + 2 > MAX_OUTBOX) {
                // A click the portal cannot take now: lost, as a click that did not go through.
                ++i;
                continue;
            }
            if (event.down) note_in_record_locked(event, true);  // before it goes out
            outbox_.push_back({event, session_});
        }
    }
    outbox_changed_.notify_all();
}

void PortalInputSynthesizer::drop_unsent() {
    std::lock_guard lock(outbox_mutex_);
    // A press with its release right behind it is a click or a tap that has not begun; removing one may bring
    // another together (a modifier round a key). The first stays: it may be on its way.
    std::size_t at = 1;
    while (at + 1 < outbox_.size()) {
        const Event& press = outbox_[at].event;
        const Event& release = outbox_[at + 1].event;
        if (press.down && !release.down && press.kind == release.kind && press.code == release.code) {
            const Event dropped = press;
            outbox_.erase(outbox_.begin() + static_cast<std::ptrdiff_t>(at),
                          outbox_.begin() + static_cast<std::ptrdiff_t>(at + 2));
            // Up in the record, unless an event of it still to go decides otherwise when it goes.
            if (std::none_of(outbox_.begin(), outbox_.end(), [&](const Outgoing& out) {
                    return out.event.kind == dropped.kind && out.event.code == dropped.code;
                })) {
                note_in_record_locked(dropped, false);
            }
            at = at > 1 ? at - 1 : 1;
        } else {
            ++at;
        }
    }
    outbox_changed_.notify_all();
}

void PortalInputSynthesizer::send_loop() {
    // Named, so a profile or /proc tells it from the worker.
    pthread_setname_np(pthread_self(), "qn-portal");
    std::unique_lock lock(outbox_mutex_);
    while (true) {
        outbox_changed_.wait(lock, [&] { return sender_exit_ || !outbox_.empty(); });
        if (outbox_.empty()) return;
        const Outgoing next = outbox_.front();
        if (next.session != live_session_) {
            // Of a session that has ended: Mutter let go of it all.
            outbox_.pop_front();
            outbox_changed_.notify_all();
            continue;
        }
        lock.unlock();
        const Sent sent = send(next.event, next.session);
        lock.lock();
        // The session ended meanwhile: forget_session_locked() emptied the outbox of it.
        if (outbox_.empty() || outbox_.front().session != next.session || !(outbox_.front().event == next.event)) {
            continue;
        }
        if (sent == Sent::session_gone) {
            forget_session_locked(next.session);
            continue;
        }
        if (sent == Sent::failed && !next.event.down && !sender_exit_) {
            // Mutter may still hold it: again, in its place, so nothing sent later overtakes it.
            outbox_changed_.wait_for(lock, timing_.retry_after, [&] { return sender_exit_; });
            continue;
        }
        // A press that failed is lost, as a click that did not go through; at the end, the session's close lets
        // go of a release that failed.
        outbox_.pop_front();
        if (!next.event.down && sent == Sent::held) {
            const bool pressed_again = std::any_of(outbox_.begin(), outbox_.end(), [&](const Outgoing& out) {
                return out.event.down && out.event.kind == next.event.kind && out.event.code == next.event.code;
            });
            if (!pressed_again) note_in_record_locked(next.event, false);
        }
        outbox_changed_.notify_all();
    }
}

PortalInputSynthesizer::Sent PortalInputSynthesizer::send(const Event& event, const QString& session) {
    const char* method = event.kind == Event::Kind::keycode ? "NotifyKeyboardKeycode" : "NotifyPointerButton";
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(PortalRemoteDesktop::SERVICE), QString::fromLatin1(PortalRemoteDesktop::PATH),
        QString::fromLatin1(PortalRemoteDesktop::INTERFACE), QString::fromLatin1(method));
    call << QVariant::fromValue(QDBusObjectPath(session)) << QVariantMap() << static_cast<int>(event.code)
         << static_cast<uint>(event.down ? 1 : 0);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, timing_.event_timeout_ms);
    if (reply.type() == QDBusMessage::ReplyMessage) return Sent::held;
    const QString error = reply.errorName();
    if (error == QLatin1String(ACCESS_DENIED) || error == QLatin1String(SERVICE_UNKNOWN) ||
        error == QLatin1String(NAME_HAS_NO_OWNER)) {
        // The session has ended, and its Closed signal has not reached us (yet): whichever comes first stops the
        // run. Mutter let go of what it held with it.
        portal_->report_lost(session);
        return Sent::session_gone;
    }
    return Sent::failed;
}

}  // namespace qn
