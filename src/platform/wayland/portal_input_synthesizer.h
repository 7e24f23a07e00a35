#pragma once

#include <QDBusConnection>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/input_permission.h"
#include "platform/wayland/wayland_seat_synthesizer.h"

namespace qn {

class PortalRemoteDesktop;

// How long the portal is given; tests shorten it.
struct PortalTiming {
    // The portal answers each event at once; one that does not, within this, has gone astray.
    int event_timeout_ms = 5000;
    // A failed release goes out again after this.
    std::chrono::milliseconds retry_after{200};
    // A question the desktop has not answered by then ends as unanswered (a person reads the dialog first).
    std::chrono::milliseconds question_timeout{std::chrono::minutes(2)};
};

// Synthetic input through the desktop's RemoteDesktop portal, where the compositor offers no protocol for it
// (GNOME's Mutter): the desktop asks the person first, in a dialog of its own, and the permission lasts while the
// program runs, until the person ends it at the desktop. Keys go as evdev codes of the seat's layout; clicks go
// where the pointer is. A character the layout lacks cannot be typed: Mutter (43) types a keysym only from its
// current layout, so a keysym the seat's keymap has no key for would go out and arrive nowhere.
//
// Every event is one call to the portal, each awaited before the next: the portal hands calls on in threads of
// its own, so calls that did not wait for each other reach the compositor out of order and some are lost. A
// thread of its own makes the calls, in order, so the caller does not wait for the portal's answers: now and then
// one takes a tenth of a second, which would hold up the caller's rhythm, where events to a compositor's socket
// simply queue up. When the session ends (the person's × at the desktop, or the end of the program's bus
// connection), Mutter lets go of whatever its devices held; a release after that has nothing left to do.
//
// A release that fails (a call that timed out) is sent again until it holds or the session ends: until then
// Mutter may hold the key, so the program's record keeps it down. Nothing waits for the portal but the sender:
// a stalled portal leaves the callers (and the engine's lock) free, and the clicks it cannot take are dropped.
class PortalInputSynthesizer : public WaylandSeatSynthesizer, public InputPermission {
public:
    using Timing = PortalTiming;

    // `client`: the compositor, for the seat's layout. UI thread, which must run an event loop.
    explicit PortalInputSynthesizer(std::unique_ptr<WaylandClient> client,
                                    std::shared_ptr<OwnInputLog> own_input = nullptr,
                                    QDBusConnection bus = QDBusConnection::sessionBus(), Timing timing = {});
    ~PortalInputSynthesizer() override;
    PortalInputSynthesizer(const PortalInputSynthesizer&) = delete;
    PortalInputSynthesizer& operator=(const PortalInputSynthesizer&) = delete;

    // The portal on `bus` offers a keyboard and a pointer. May start it, which takes a moment the first time.
    static bool fits(const QDBusConnection& bus = QDBusConnection::sessionBus());
    // The compositor stamps each event with its steady clock when it takes it from the portal, as it stamps a
    // person's device events.
    ToolkitOwnInputFilter::Match own_input_match() const override { return ToolkitOwnInputFilter::Match::nearby; }

    void drop_unsent() override;

    InputPermission* permission() override { return this; }
    bool granted() const override { return granted_.load(); }
    void ask(Answered answered) override;
    void withdraw() override;
    void on_revoked(Revoked revoked) override { revoked_ = std::move(revoked); }

    // Events handed over that the portal has not taken yet. Any thread.
    std::size_t unsent() const;
    // How many events the outbox takes before clicks and taps are dropped.
    static constexpr std::size_t MAX_OUTBOX = 256;

private:
    struct Event {
        enum class Kind : std::uint8_t { button, keycode };
        Kind kind;
        std::uint32_t code;  // evdev button or key code
        bool down;
        bool operator==(const Event&) const = default;
    };
    enum class Sent : std::uint8_t { held, failed, session_gone };

    std::uint32_t event_time() const override { return OwnInputLog::now_ms(); }
    void send_device_key(std::uint32_t keycode, bool down, std::uint32_t time) override;
    void send_device_button(std::uint32_t button, bool down, std::uint32_t time) override;
    bool sends_press_again(std::uint32_t keycode) const override;
    void flush_device() override;
    // With mutex_ held: the desktop ended the session and let go of everything with it.
    void end_session_locked();
    // The sender's thread: each event in turn, one awaited call each, until told to end and nothing is left.
    void send_loop();
    Sent send(const Event& event, const QString& session);
    // With outbox_mutex_ held: the program's record of `event`'s key or button.
    void note_in_record_locked(const Event& event, bool down);
    // With outbox_mutex_ held: the session ended, and Mutter let go of what it held.
    void forget_session_locked(const QString& session);

    Timing timing_;
    QDBusConnection bus_;
    std::unique_ptr<PortalRemoteDesktop> portal_;
    Revoked revoked_;
    std::atomic<bool> granted_{false};
    // Under mutex_: the granted session's handle, the events not sent yet, and the keys the desktop's device
    // holds, which Mutter counts: a press of one of them again would only be ignored.
    QString session_;
    std::vector<Event> queue_;
    std::set<std::uint32_t> keys_down_;

    // Events handed to the sender, each with its session, under outbox_mutex_; the first is on its way while the
    // sender works. Room for a stall of the portal several times longer than the longest seen here (about a tenth
    // of a second; 330 ms between two steps on a loaded machine) at a 10 ms interval; only a run faster than the
    // portal takes (1 ms), or a stalled portal, fills it, and the clicks and taps that find it full are dropped
    // (presses and releases of what is held always go in). A stop drops the clicks and taps still waiting
    // (drop_unsent), so none trail behind it.
    struct Outgoing {
        Event event;
        QString session;
    };
    // The program's record, which the guardian reads: the synthesizer's base keeps a private one, as it would
    // count a release as done once it is handed over.
    std::shared_ptr<HeldInput> held_;
    mutable std::mutex outbox_mutex_;
    std::condition_variable outbox_changed_;
    std::deque<Outgoing> outbox_;
    // The granted session, for the sender: events of an ended one are dropped.
    QString live_session_;
    bool sender_exit_ = false;
    std::thread sender_;
};

}  // namespace qn
