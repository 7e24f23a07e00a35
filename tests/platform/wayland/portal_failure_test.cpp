// The RemoteDesktop portal's failure paths, against a fake portal on a private session bus and an empty compositor
// of the test's own (for the synthesizer's keyboard layout): no desktop needed. The fake answers as the portal
// does (each question through its Request's Response signal) and can be told to fail a release, to stall, or never
// to answer its dialog.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <wayland-server-core.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/action_engine.h"
#include "core/app_state.h"
#include "core/engine_view.h"
#include "platform/condvar_waiter.h"
#include "platform/fake/fake_key_listener.h"
#include "platform/held_input.h"
#include "platform/wayland/portal_input_synthesizer.h"
#include "platform/wayland/wayland_client.h"

namespace qn {
namespace {

using namespace std::chrono_literals;
using Answer = InputPermission::Answer;

// Runs the event loop until `done`, or `limit` has passed; false then.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const QDeadlineTimer deadline(limit);
    // The condition is tested before the deadline, so one that already holds gives true even when
    // the limit is used up.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        // A nested loop of about 5 ms lets D-Bus signals and queued tasks of the calling thread be
        // delivered between two checks. A plain sleep would block the very callbacks many
        // conditions wait for.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The portal's side: org.freedesktop.portal.Desktop with its RemoteDesktop interface, its requests and sessions.
class FakePortal : public QDBusVirtualObject {
public:
    // How an event call is answered.
    // hold: until the stall ends (stall(false)), as a stalled portal.
    enum class Reply { at_once, never, fail, hold };
    // One recorded event call: `code` and `state` are its third and fourth arguments, after the
    // session and the options. State 1 is down, 0 is up.
    struct Notify {
        QString member;
        int code;
        uint state;
    };

    explicit FakePortal(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"))) {
        // Answers from a thread of its own, so a test thread that waits never holds the portal up.
        bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::SubPath);
        // The thread runs and owns this object before the service name is claimed below, so a
        // client that finds the portal by name is served from that thread.
        thread_.start();
        moveToThread(&thread_);
        registered_ = bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // The name and the object leave the bus first, so that no new call comes in while the thread
    // is being stopped. Disconnecting frees the fixed name "fake-portal"; otherwise the next
    // portal's connectToBus would get this old connection back.
    ~FakePortal() override {
        bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        thread_.quit();
        thread_.wait();
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool registered() const { return registered_; }

    // The next releases are answered so, in turn; later ones at once.
    void answer_releases(std::vector<Reply> replies) {
        std::lock_guard lock(mutex_);
        // Replaces what an earlier call left over. With {never, hold} the first release gets no
        // answer, the second is held, and a third is answered at once.
        release_replies_.assign(replies.begin(), replies.end());
    }
    // Stalled, every event call waits until the stall ends; then all are answered.
    void stall(bool on) {
        std::vector<QDBusMessage> held;
        {
            std::lock_guard lock(mutex_);
            stalled_ = on;
            // The held calls are taken out under the lock and answered after it, in order of
            // arrival and with success. This also frees calls held by Reply::hold when stall(true)
            // was never called.
            if (!on) held = std::exchange(held_, {});
        }
        for (const QDBusMessage& call : held) bus_.send(call.createReply());
    }
    // Whether the desktop answers its dialog (Start); the other questions are answered at once.
    void answer_dialog(bool on) {
        std::lock_guard lock(mutex_);
        answer_dialog_ = on;
    }
    // As the person's × at the desktop: the session ends, and later calls on it are refused.
    void close_session() {
        QString session;
        {
            std::lock_guard lock(mutex_);
            // Emptying the session makes handleMessage refuse every later event call, as its path
            // check can no longer match. A session must exist here, because its path is where the
            // Closed signal comes from.
            session = std::exchange(session_, {});
        }
        bus_.send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Closed"))
                  << QVariantMap());
    }

    std::vector<Notify> notifies() const {
        std::lock_guard lock(mutex_);
        // A copy, so the caller can walk through it while the portal's thread records more.
        return notifies_;
    }
    // Counts attempts, not successes: handleMessage records a release before it chooses the
    // answer, so failed, refused and held ones are included.
    std::size_t releases() const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(notifies_.begin(), notifies_.end(), [](const Notify& n) { return n.state == 0; }));
    }
    // Calls of `member` ("CreateSession", "Start", "Request.Close", "Session.Close").
    int calls(const QString& member) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), member));
    }
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

    QString introspect(const QString& /*path*/) const override { return {}; }

    // Runs on the portal's thread. It sorts calls into three kinds: closing calls on a request or
    // session, Notify events, and questions answered through a Response signal. State is changed
    // under the lock, and replies are sent after unlocking, except for held calls, which stall()
    // answers later.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& /*connection*/) override {
        const QString member = message.member();
        const QString interface = message.interface();
        std::unique_lock lock(mutex_);
        if (interface.endsWith(QLatin1String(".Request")) || interface.endsWith(QLatin1String(".Session"))) {
            // Keeps the last part of the interface name: "org.freedesktop.portal.Session" with
            // member "Close" is recorded as "Session.Close", the form that calls() looks for.
            calls_.push_back(interface.section(QLatin1Char('.'), -1) + QLatin1Char('.') + member);
            lock.unlock();
            bus_.send(message.createReply());
            return true;
        }
        calls_.push_back(member);
        if (member.startsWith(QLatin1String("Notify"))) {
            const QList<QVariant> args = message.arguments();
            const Notify notify{member, args.value(2).toInt(), args.value(3).toUInt()};
            // Recorded before any answer is chosen, so tests see each attempt, whatever becomes of
            // it.
            notifies_.push_back(notify);
            Reply reply = Reply::at_once;
            // The check for an empty session is needed because a call with an empty path would
            // otherwise match the emptied session_ and be accepted.
            if (args.value(0).value<QDBusObjectPath>().path() != session_ || session_.isEmpty()) {
                lock.unlock();
                bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                   QStringLiteral("Invalid session")));
                return true;
            }
            // Only releases use up the scripted answers; a press in between does not shift them.
            // During a stall the answer is still taken from the queue, but the call is held and
            // later answered with success.
            if (notify.state == 0 && !release_replies_.empty()) {
                reply = release_replies_.front();
                release_replies_.pop_front();
            }
            // The reply is sent by hand from here on: now, at the end of a stall, or not at all.
            message.setDelayedReply(true);
            if (stalled_ || reply == Reply::hold) {
                held_.push_back(message);
                return true;
            }
            lock.unlock();
            // Reply::never matches neither branch, so the caller hears nothing and runs into its
            // own timeout.
            if (reply == Reply::at_once) bus_.send(message.createReply());
            if (reply == Reply::fail) {
                bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                   QStringLiteral("The event went astray")));
            }
            return true;
        }
        // A question: the call names its request, whose Response follows.
        const QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        // The options are the last argument of each question, however many arguments come before
        // them.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        // The path follows the portal's convention: a caller ":1.42" with the token "t1" gets
        // ".../request/1_42/t1". The client can work it out itself and listen for the Response
        // before it asks.
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        QVariantMap results;
        bool respond = true;
        if (member == QLatin1String("CreateSession")) {
            // A new session replaces the one before, so events for the old path are refused from
            // then on.
            session_ = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                           .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session_);
        } else if (member == QLatin1String("Start")) {
            results.insert(QStringLiteral("devices"), 3U);
            // With the dialog unanswered, Start still gets its method reply, but its Response
            // never comes. The client is left waiting as if nobody had touched the dialog.
            respond = answer_dialog_;
        }
        lock.unlock();
        // The method reply goes out before the Response, so the caller has its request's path by
        // the time the result arrives.
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (respond) {
            // Response code 0 is the portal's word for success; the results travel with it.
            bus_.send(QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"))
                      << 0U << results);
        }
        return true;
    }

private:
    QDBusConnection bus_;
    QThread thread_;
    bool registered_ = false;
    // Guards the fields below, which the test's thread and the portal's thread both use.
    mutable std::mutex mutex_;
    // Empty while there is no session: before the first CreateSession and after close_session().
    QString session_;
    std::deque<Reply> release_replies_;
    bool stalled_ = false;
    bool answer_dialog_ = true;
    std::vector<QDBusMessage> held_;
    std::vector<Notify> notifies_;
    std::vector<QString> calls_;
};

// What the engine shows, in order; posted tasks run on the test's event loop, as on the UI thread.
class LoggingView : public EngineView {
public:
    void show_active() override { log.emplace_back("active"); }
    void show_stopped() override { log.emplace_back("stopped"); }
    // Not logged, so the log holds changes of state and a test can rely on its first entry.
    void show_time_left(const std::string& /*text*/) override {}
    void show_start_failed() override { log.emplace_back("start_failed"); }
    void show_interval_refused(const IntervalProblem& /*problem*/) override { log.emplace_back("interval_refused"); }
    void show_stop_failed() override { log.emplace_back("stop_failed"); }
    void show_key_failed(const std::string& key) override { log.push_back("key_failed " + key); }
    void show_listener_lost(const std::string& /*reason*/) override {}
    void show_asking() override { log.emplace_back("asking"); }
    void show_refused(const std::string& detail) override { log.push_back("refused " + detail); }
    void show_unanswered() override { log.emplace_back("unanswered"); }
    void show_revoked() override { log.emplace_back("revoked"); }
    void post_to_ui(std::function<void()> task) override {
        // Queued even when posted from the application's own thread, so a task runs only once the
        // test goes back to its event loop, usually in wait_until.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }
    // Compares whole entries: saw("refused") does not find "refused " followed by a detail.
    bool saw(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }

    // Has no lock: the test reads it from its own thread, so the entries must be written on that
    // thread too.
    std::vector<std::string> log;
};

// Counts the clicks the engine began, so a test knows the worker went on after the outbox filled.
class CountingSynthesizer : public InputSynthesizer {
public:
    explicit CountingSynthesizer(InputSynthesizer& inner) : inner_(inner) {}
    InputPermission* permission() override { return inner_.permission(); }
    void click_button(MouseButton button, int count) override {
        // Counted before the call goes on, so a click that blocks or is dropped further in counts
        // as well. It adds one for each call, whatever `count` is.
        ++clicks_begun;
        inner_.click_button(button, count);
    }
    void press_button(MouseButton button) override { inner_.press_button(button); }
    void release_button(MouseButton button) override { inner_.release_button(button); }
    void press_key(std::string_view key_text) override { inner_.press_key(key_text); }
    void release_key(std::string_view key_text) override { inner_.release_key(key_text); }
    void tap_key(std::string_view key_text) override { inner_.tap_key(key_text); }
    void press_vk(int vk) override { inner_.press_vk(vk); }
    void release_vk(int vk) override { inner_.release_vk(vk); }
    void drop_unsent() override { inner_.drop_unsent(); }

    // Atomic because the engine's worker raises it while the test's thread reads it.
    std::atomic<int> clicks_begun{0};

private:
    // Not owned: the wrapped synthesizer must outlive this object.
    InputSynthesizer& inner_;
};

// A compositor with no globals at all: enough for a client that only needs a keyboard layout.
class EmptyCompositor {
public:
    EmptyCompositor() : display_(wl_display_create()) {
        // Takes a free socket name in XDG_RUNTIME_DIR, so that variable must be set before. It
        // gives null on failure, which SetUp checks.
        socket_ = wl_display_add_socket_auto(display_);
        loop_ = std::thread([this] {
            while (!stop_) {
                // The wait is limited to 20 ms so that the loop soon notices stop_ even when no
                // client says anything.
                wl_event_loop_dispatch(wl_display_get_event_loop(display_), 20);
                // Events wait in each client's buffer until they are flushed; without this a
                // client waiting for a roundtrip would hang.
                wl_display_flush_clients(display_);
            }
        });
    }
    ~EmptyCompositor() {
        stop_ = true;
        // The loop must have ended before the display goes, as it uses the display until its last
        // pass.
        loop_.join();
        wl_display_destroy(display_);
    }
    EmptyCompositor(const EmptyCompositor&) = delete;
    EmptyCompositor& operator=(const EmptyCompositor&) = delete;
    const char* socket() const { return socket_; }

private:
    wl_display* display_;
    const char* socket_ = nullptr;
    // Declared before loop_, so it is initialised before the thread that reads it starts.
    std::atomic<bool> stop_{false};
    std::thread loop_;
};

// The bus daemon and the compositor serve a whole suite, while the portal, the bus connection and
// the synthesizer are made anew for each test, so no session or scripted answer carries over.
class PortalFailureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            runtime_dir_ = new QTemporaryDir();  // NOLINT(cppcoreguidelines-owning-memory): freed in TearDownTestSuite
            qputenv("XDG_RUNTIME_DIR", runtime_dir_->path().toLocal8Bit());
        }
        bus_daemon_ = new QProcess();  // NOLINT(cppcoreguidelines-owning-memory): freed in TearDownTestSuite
        // --nofork keeps the daemon as this process's child, so it can be killed at the end;
        // --print-address makes it write the address of its bus to standard output.
        bus_daemon_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                           QStringLiteral("--print-address")});
        if (bus_daemon_->waitForStarted(10000)) {
            // Waits for a whole line, not just some bytes. If the daemon ends or stays silent for
            // 10 s the loop gives up, and with nothing read the address is empty and SetUp skips
            // the tests.
            while (!bus_daemon_->canReadLine() && bus_daemon_->waitForReadyRead(10000)) {
            }
            address_ = QString::fromLocal8Bit(bus_daemon_->readLine()).trimmed();
        }
        compositor_ = new EmptyCompositor();  // NOLINT(cppcoreguidelines-owning-memory): freed in TearDownTestSuite
    }
    static void TearDownTestSuite() {
        delete compositor_;
        bus_daemon_->kill();
        bus_daemon_->waitForFinished();
        delete bus_daemon_;
        delete runtime_dir_;
    }

    void SetUp() override {
        if (address_.isEmpty()) GTEST_SKIP() << "no dbus-daemon to start a private bus with";
        ASSERT_NE(compositor_->socket(), nullptr);
        record_ = program_held_input();
        // Starts from an empty record, so that nothing an earlier test left held can count in this
        // one.
        record_->clear();
        portal_ = std::make_unique<FakePortal>(address_);
        ASSERT_TRUE(portal_->registered());
        // Each test needs a new name, because connectToBus returns the existing connection for a
        // name already in use. The counter is static, so the names go on as "program-1",
        // "program-2" across tests.
        client_name_ = QStringLiteral("program-%1").arg(++connections_);
        QDBusConnection bus = QDBusConnection::connectToBus(address_, client_name_);
        ASSERT_TRUE(bus.isConnected());
        synth_ = std::make_unique<PortalInputSynthesizer>(std::make_unique<WaylandClient>(compositor_->socket()),
                                                          nullptr, bus, timing_);
    }
    void TearDown() override {
        // The synthesizer goes first, while its connection and the portal are still there. The
        // steps also cope with a SetUp that ended early: empty pointers are left alone, and the
        // connection is closed only if it was named.
        synth_.reset();
        if (!client_name_.isEmpty()) QDBusConnection::disconnectFromBus(client_name_);
        portal_.reset();
    }

    void grant() {
        std::optional<Answer> answer;
        synth_->ask([&](Answer a, const std::string&) { answer = a; });
        ASSERT_TRUE(wait_until([&] { return answer.has_value(); }));
        // Also fails if the question was answered with anything but a grant.
        ASSERT_EQ(answer, Answer::granted);
    }
    // The last state the fake portal saw for a key or button code: 1 down, 0 up, -1 never.
    int last_state(int code) const {
        int state = -1;
        for (const FakePortal::Notify& n : portal_->notifies()) {
            // Later entries overwrite earlier ones, so the newest attempt wins: a press and then a
            // release of KEY_A gives 0, even if the portal failed that release.
            if (n.code == code) state = static_cast<int>(n.state);
        }
        return state;
    }

    static inline QTemporaryDir* runtime_dir_ = nullptr;
    static inline QProcess* bus_daemon_ = nullptr;
    static inline QString address_;
    static inline EmptyCompositor* compositor_ = nullptr;
    static inline int connections_ = 0;

    // Short times, so that a release that gets no answer, its repetition and an unanswered
    // question all fit well within wait_until's 10 s.
    PortalTiming timing_{.event_timeout_ms = 300, .retry_after = 20ms, .question_timeout = 400ms};
    std::shared_ptr<HeldInput> record_;
    std::unique_ptr<FakePortal> portal_;
    QString client_name_;
    std::unique_ptr<PortalInputSynthesizer> synth_;
};

// What a row holds down and lets go of, and how the record shows it.
struct HeldThing {
    const char* rule;
    std::function<void(InputSynthesizer&)> press;
    std::function<void(InputSynthesizer&)> release;
    std::function<bool(const HeldInput&)> down;
    // The code as the portal receives it, for last_state().
    int evdev_code;
    // How the portal treats the first attempt at the release; the second is held in either row.
    FakePortal::Reply first_release;
};

// The record counts keys by XKB keycode, which is the evdev code plus 8: KEY_A is 30 for the
// portal and 38 in the record.
const HeldThing HELD_THINGS[] = {
    {"a key whose release timed out", [](InputSynthesizer& s) { s.press_key("a"); },
     [](InputSynthesizer& s) { s.release_key("a"); }, [](const HeldInput& r) { return r.key_down(KEY_A + 8); }, KEY_A,
     FakePortal::Reply::never},
    {"a button whose release the portal refused", [](InputSynthesizer& s) { s.press_button(MouseButton::left); },
     [](InputSynthesizer& s) { s.release_button(MouseButton::left); },
     [](const HeldInput& r) { return r.button_down(MouseButton::left); }, BTN_LEFT, FakePortal::Reply::fail},
};

TEST_F(PortalFailureTest, AFailedReleaseIsSentAgainAndTheRecordKeepsItDownUntilItHolds) {
    grant();
    for (const HeldThing& thing : HELD_THINGS) {
        SCOPED_TRACE(thing.rule);
        // The portal's list grows over both rows: the first row takes the count from 0 to 2, so
        // the second starts at 2 and must end at 4.
        const std::size_t releases_before = portal_->releases();
        thing.press(*synth_);
        EXPECT_TRUE(thing.down(*record_)) << "down in the record before the press goes out";
        // Waits until the press has reached the portal, so that what follows concerns the release
        // alone.
        ASSERT_TRUE(wait_until([&] { return last_state(thing.evdev_code) == 1; }));

        // The first release fails; the second waits in the portal until the test lets it through.
        portal_->answer_releases({thing.first_release, FakePortal::Reply::hold});
        thing.release(*synth_);
        // At least one more, not exactly one: after a refusal the repetition may already have
        // arrived by the time of this check.
        ASSERT_TRUE(wait_until([&] { return portal_->releases() >= releases_before + 1; }));
        EXPECT_TRUE(thing.down(*record_)) << "the release has not gone through";
        // Only the second answer is `hold`, so a held call proves that the repetition has arrived.
        ASSERT_TRUE(wait_until([&] { return portal_->held() > 0; })) << "the release was not sent again";
        EXPECT_EQ(portal_->releases(), releases_before + 2);
        EXPECT_TRUE(thing.down(*record_)) << "the release has not gone through";
        // A release that is with the portal but not yet answered still counts as unsent.
        EXPECT_EQ(synth_->unsent(), 1U);

        // No stall was begun here; the call is used to let the one held release through.
        portal_->stall(false);
        ASSERT_TRUE(wait_until([&] { return !thing.down(*record_); }));
        EXPECT_EQ(synth_->unsent(), 0U);
        EXPECT_EQ(last_state(thing.evdev_code), 0);
    }
}

TEST_F(PortalFailureTest, ReleasesThatKeepFailingEndWithTheSession) {
    bool revoked = false;
    synth_->on_revoked([&] { revoked = true; });
    grant();
    synth_->press_key("a");
    ASSERT_TRUE(wait_until([&] { return last_state(KEY_A) == 1; }));
    // More failures than can be used up: at 20 ms between attempts, 10000 of them last at least
    // 200 s, so the release cannot succeed by outlasting the list.
    portal_->answer_releases(std::vector<FakePortal::Reply>(10000, FakePortal::Reply::fail));
    synth_->release_key("a");
    ASSERT_TRUE(wait_until([&] { return portal_->releases() >= 3; })) << "tried again and again";
    EXPECT_TRUE(record_->key_down(KEY_A + 8));

    // The person ends the session at the desktop: Mutter let go of everything with it.
    portal_->close_session();
    ASSERT_TRUE(wait_until([&] { return revoked; }));
    // Attempts after the close would be refused for their session, so reaching 0 means the
    // synthesizer gave the release up rather than got it through.
    EXPECT_TRUE(wait_until([&] { return synth_->unsent() == 0; })) << "still trying after the session ended";
    EXPECT_FALSE(record_->key_down(KEY_A + 8));
    EXPECT_FALSE(record_->anything_held());
}

// An engine on the portal synthesizer, with the test's thread as the UI thread.
class PortalEngineTest : public PortalFailureTest {
protected:
    void SetUp() override {
        timing_.event_timeout_ms = 5000;  // a stall is a stall: no call gives up while the test measures
        // Comes after the change to timing_, because the base hands the timing to the synthesizer
        // it creates.
        PortalFailureTest::SetUp();
        // A skip or a failed ASSERT in the base only leaves the base's function. Without this
        // check the next line would use a synthesizer that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        counting_ = std::make_unique<CountingSynthesizer>(*synth_);
        // The engine is given the counting wrapper, not synth_ itself, so each click it begins
        // passes the counter.
        engine_ = std::make_unique<ActionEngine>(state_, view_, *counting_, listener_, waiter_);
        engine_->start_threads();
    }
    void TearDown() override {
        portal_->stall(false);
        // From the user to the used: the engine works through counting_, which refers to synth_,
        // which the base destroys last.
        engine_.reset();
        counting_.reset();
        PortalFailureTest::TearDown();
    }
    void start_granted() {
        engine_->start_clicking();
        ASSERT_TRUE(wait_until([&] { return view_.saw("active"); }));
    }
    // STOPP, timed.
    std::chrono::steady_clock::duration timed_stop() {
        const auto begin = std::chrono::steady_clock::now();
        // Only the call itself is timed; the event loop does not run between the two readings.
        engine_->stop_clicking();
        return std::chrono::steady_clock::now() - begin;
    }

    // Declared before engine_, which is built on these four, so they are destroyed after it.
    AppState state_;
    LoggingView view_;
    FakeKeyListener listener_;
    CondVarWaiter waiter_;
    std::unique_ptr<CountingSynthesizer> counting_;
    std::unique_ptr<ActionEngine> engine_;
};

TEST_F(PortalEngineTest, StoppAnswersAtOnceWhileTheStalledPortalsOutboxIsFull) {
    state_.set_interval_h("0");
    state_.set_interval_m("0");
    state_.set_interval_s("0");
    // All parts together give an interval of 1 ms, so that clicks fill the outbox quickly once the
    // portal stalls.
    state_.set_interval_ms("1");
    start_granted();
    // A last state of 0 means that at least one whole click, down and up, reached the portal
    // before the stall.
    ASSERT_TRUE(wait_until([&] { return last_state(BTN_LEFT) == 0; })) << "clicks went out";
    portal_->stall(true);
    // Full means there is no room for another click's two events. If the limit were 10, then 9
    // unsent would do, as 9 + 2 is over 10; waiting for exactly 10 might never end.
    ASSERT_TRUE(wait_until([&] { return synth_->unsent() + 2 > PortalInputSynthesizer::MAX_OUTBOX; }));
    // The worker goes on clicking into the full outbox.
    const int begun = counting_->clicks_begun.load();
    // Two more clicks must begin, not one. From 50 the count has to reach 52, which shows that
    // click 51 came back from the full outbox instead of blocking there.
    ASSERT_TRUE(wait_until([&] { return counting_->clicks_begun.load() > begun + 1; }));

    const auto took = timed_stop();
    EXPECT_LT(took, 100ms) << "STOPP waited for the stalled portal";
    // Rules out that the stop was quick only because the stall had already ended.
    EXPECT_GT(portal_->held(), 0U) << "the portal was still stalled when STOPP returned";
    EXPECT_TRUE(view_.saw("stopped"));

    // After the stall only the click on its way ends; nothing stays down.
    const std::size_t seen = portal_->notifies().size();
    portal_->stall(false);
    ASSERT_TRUE(wait_until([&] { return synth_->unsent() == 0; }));
    // Two more events at most may arrive after the stall, enough to finish a click; the rest of
    // the full outbox must have been dropped by the stop.
    EXPECT_LE(portal_->notifies().size(), seen + 2) << "clicks trailed behind the stop";
    EXPECT_EQ(last_state(BTN_LEFT), 0);
    EXPECT_FALSE(record_->anything_held());
}

TEST_F(PortalEngineTest, StoppDuringAStallAnswersAtOnceAndTheReleaseGoesOutAfter) {
    state_.set_current_tab(Mode::mouse_holder);
    // Long enough that the release comes from the stop and not from the hold running out.
    state_.hold_duration = 600.0;
    start_granted();
    // The press must be through before the stall, so that the call held later can only be the
    // release.
    ASSERT_TRUE(wait_until([&] { return last_state(BTN_LEFT) == 1; }));
    portal_->stall(true);

    const auto took = timed_stop();
    EXPECT_LT(took, 100ms) << "STOPP waited for the stalled portal";
    EXPECT_TRUE(view_.saw("stopped"));
    ASSERT_TRUE(wait_until([&] { return portal_->held() > 0; })) << "the release went out from the sender";
    EXPECT_TRUE(record_->button_down(MouseButton::left)) << "the release has not gone through";

    portal_->stall(false);
    ASSERT_TRUE(wait_until([&] { return !record_->button_down(MouseButton::left); }));
    EXPECT_EQ(last_state(BTN_LEFT), 0);
}

TEST_F(PortalEngineTest, AQuestionNeverAnsweredEndsWithAWordAndTheNextStartAsksAgain) {
    // CreateSession and the other questions are still answered, so the start gets as far as the
    // dialog and waits there.
    portal_->answer_dialog(false);
    engine_->start_clicking();
    EXPECT_TRUE(engine_->asking_permission());
    // The wait ends through the question_timeout of 400 ms, well within the limit given here.
    ASSERT_TRUE(wait_until([&] { return view_.saw("unanswered"); }, 10s));
    EXPECT_FALSE(engine_->asking_permission());
    EXPECT_FALSE(state_.clicking);
    // Waited for rather than checked at once, as the closing calls reach the portal's thread some
    // time after the view was told.
    EXPECT_TRUE(wait_until([&] { return portal_->calls(QStringLiteral("Request.Close")) == 1; }))
        << "the dialog was taken back";
    EXPECT_TRUE(wait_until([&] { return portal_->calls(QStringLiteral("Session.Close")) == 1; }))
        << "the unused session was closed";
    EXPECT_TRUE(portal_->notifies().empty());

    portal_->answer_dialog(true);
    // Cleared so that the "active" and "asking" seen below can only come from the second start.
    // The portal's own list of calls is kept, hence the 2 for CreateSession: one for each start.
    view_.log.clear();
    start_granted();
    EXPECT_EQ(portal_->calls(QStringLiteral("CreateSession")), 2) << "the next start asked again";
    EXPECT_EQ(view_.log.front(), "asking");
    ASSERT_TRUE(wait_until([&] { return last_state(BTN_LEFT) == 0; })) << "the run clicks";
}

}  // namespace
}  // namespace qn
