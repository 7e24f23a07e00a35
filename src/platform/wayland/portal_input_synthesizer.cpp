#include "platform/wayland/portal_input_synthesizer.h"

#include <pthread.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <string>
#include <utility>

#include "platform/platform_error.h"
#include "platform/wayland/portal_remote_desktop.h"

namespace qn {
namespace {

// The portal answers each event at once; one that does not, within this, has gone astray.
constexpr int EVENT_TIMEOUT_MS = 5000;
// The first call may start the portal and its desktop part.
constexpr int OFFER_TIMEOUT_MS = 10000;
constexpr char ACCESS_DENIED[] = "org.freedesktop.DBus.Error.AccessDenied";

}  // namespace

PortalInputSynthesizer::PortalInputSynthesizer(std::unique_ptr<WaylandClient> client,
                                               std::shared_ptr<OwnInputLog> own_input, QDBusConnection bus)
    : WaylandSeatSynthesizer(std::move(client), std::move(own_input), HeldInput::Backend::portal),
      bus_(std::move(bus)),
      portal_(std::make_unique<PortalRemoteDesktop>(bus_)) {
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
        }
        if (answered) answered(answer, detail);
    });
}

void PortalInputSynthesizer::withdraw() { portal_->withdraw(); }

void PortalInputSynthesizer::end_session_locked() {
    session_.clear();
    keys_down_.clear();
    granted_.store(false);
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

void PortalInputSynthesizer::flush_device() {
    const std::vector<Event> events = std::exchange(queue_, {});
    for (const Event& event : events) {
        if (session_.isEmpty()) {
            if (!event.down) continue;  // let go of with the session
            throw InputError("The desktop does not allow Quarnello NEON's input (yet): no permission.");
        }
        std::unique_lock lock(outbox_mutex_);
        outbox_changed_.wait(lock, [&] { return outbox_.size() < MAX_OUTBOX; });
        outbox_.push_back({event, session_});
        lock.unlock();
        outbox_changed_.notify_all();
    }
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
            outbox_.erase(outbox_.begin() + static_cast<std::ptrdiff_t>(at),
                          outbox_.begin() + static_cast<std::ptrdiff_t>(at + 2));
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
        lock.unlock();
        send(next.event, next.session);
        lock.lock();
        // Off the outbox only once it went out: a caller that waits for room waits for the portal.
        outbox_.pop_front();
        outbox_changed_.notify_all();
    }
}

void PortalInputSynthesizer::send(const Event& event, const QString& session) {
    const char* method = event.kind == Event::Kind::keycode ? "NotifyKeyboardKeycode" : "NotifyPointerButton";
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(PortalRemoteDesktop::SERVICE), QString::fromLatin1(PortalRemoteDesktop::PATH),
        QString::fromLatin1(PortalRemoteDesktop::INTERFACE), QString::fromLatin1(method));
    call << QVariant::fromValue(QDBusObjectPath(session)) << QVariantMap() << static_cast<int>(event.code)
         << static_cast<uint>(event.down ? 1 : 0);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, EVENT_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage && reply.errorName() == QLatin1String(ACCESS_DENIED)) {
        // The session has ended, and its Closed signal has not reached us (yet): whichever comes first stops the
        // run. Mutter let go of what it held with it.
        portal_->report_lost(session);
    }
    // Any other failure loses that one event, as a click that did not go through: the caller has moved on.
}

}  // namespace qn
