#include "platform/wayland/portal_remote_desktop.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace qn {
namespace {

constexpr char REQUEST_INTERFACE[] = "org.freedesktop.portal.Request";
constexpr char SESSION_INTERFACE[] = "org.freedesktop.portal.Session";
constexpr uint RESPONSE_GRANTED = 0;
constexpr uint RESPONSE_CANCELLED = 1;
// Each call is answered at once; the person's answer comes later, through the Response signal.
constexpr int CALL_TIMEOUT_MS = 10000;
// GNOME 43 announces the dialog's end just before its answer or just after it (10 ms before and 4 ms after, seen
// here): a window that went within this before the answer was the dialog, as no person answers so soon after the
// dialog came.
constexpr qint64 DIALOG_GONE_BEFORE_MS = 500;
// A desktop that announces no windows: the run begins after this, once its dialog has surely gone.
constexpr int DIALOG_GONE_AT_LATEST_MS = 500;
constexpr char SHELL_SERVICE[] = "org.gnome.Shell";
constexpr char SHELL_INTROSPECT_PATH[] = "/org/gnome/Shell/Introspect";
constexpr char SHELL_INTROSPECT[] = "org.gnome.Shell.Introspect";
// Right after GNOME's remote-access indicator has ended every session, the portal refuses a new one for a moment.
constexpr int CREATE_AGAIN_AFTER_MS = 500;

QString latin1(const char* text) { return QString::fromLatin1(text); }

// A handle in a{sv} results: the portal writes the session's as a string, a newer one may as an object path.
QString handle_in(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

}  // namespace

PortalRemoteDesktop::PortalRemoteDesktop(QDBusConnection bus, std::chrono::milliseconds question_timeout)
    : bus_(std::move(bus)) {
    // ":1.42" stands as "1_42" in the paths of our requests and sessions.
    sender_ = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    question_timer_.setSingleShot(true);
    question_timer_.setInterval(question_timeout);
    connect(&question_timer_, &QTimer::timeout, this, &PortalRemoteDesktop::on_question_timeout);
}

PortalRemoteDesktop::~PortalRemoteDesktop() { close(); }

bool PortalRemoteDesktop::offered(const QDBusConnection& bus, int timeout_ms) {
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        latin1(SERVICE), latin1(PATH), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << latin1(INTERFACE) << QStringLiteral("AvailableDeviceTypes");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const uint types = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    return (types & (KEYBOARD | POINTER)) == (KEYBOARD | POINTER);
}

void PortalRemoteDesktop::ask(InputPermission::Answered answered) {
    end_request();
    close();
    answered_ = std::move(answered);
    create_refused_ = false;
    ++question_;
    question_timer_.start();
    create_session();
}

void PortalRemoteDesktop::create_session() {
    request(Step::create, "CreateSession", {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("quarnello_neon_%1").arg(++next_token_)}});
}

void PortalRemoteDesktop::request(Step step, const char* method, QList<QVariant> args, QVariantMap options) {
    const QString token = QStringLiteral("quarnello_neon_%1").arg(++next_token_);
    options.insert(QStringLiteral("handle_token"), token);
    step_ = step;
    // Listening before the call: the Response may come before the call's own reply.
    request_path_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender_, token);
    bus_.connect(latin1(SERVICE), request_path_, latin1(REQUEST_INTERFACE), QStringLiteral("Response"), this,
                 SLOT(on_response(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(latin1(SERVICE), latin1(PATH), latin1(INTERFACE), latin1(method));
    args.append(options);
    call.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path = request_path_] {
        watcher->deleteLater();
        if (request_path_ != path) return;  // answered already, or taken back
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            fail(InputPermission::Answer::failed, reply.errorMessage().toStdString());
            return;
        }
        // A portal older than the predictable request paths names its request here.
        const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
        if (!handle.isEmpty() && handle != request_path_) {
            end_request();
            request_path_ = handle;
            bus_.connect(latin1(SERVICE), request_path_, latin1(REQUEST_INTERFACE), QStringLiteral("Response"), this,
                         SLOT(on_response(uint, QVariantMap)));
        }
    });
}

void PortalRemoteDesktop::end_request() {
    if (request_path_.isEmpty()) return;
    bus_.disconnect(latin1(SERVICE), request_path_, latin1(REQUEST_INTERFACE), QStringLiteral("Response"), this,
                    SLOT(on_response(uint, QVariantMap)));
    request_path_.clear();
}

void PortalRemoteDesktop::on_response(uint response, const QVariantMap& results) {
    end_request();
    if (response != RESPONSE_GRANTED && step_ == Step::create && !create_refused_) {
        // No question is shown for a session, so this refusal is the desktop's and not the person's: once more, a
        // little later, before the person is told.
        create_refused_ = true;
        QTimer::singleShot(CREATE_AGAIN_AFTER_MS, this, [this, question = question_] {
            if (question == question_ && asking() && step_ == Step::create && request_path_.isEmpty()) {
                create_session();
            }
        });
        return;
    }
    if (response != RESPONSE_GRANTED) {
        fail(response == RESPONSE_CANCELLED ? InputPermission::Answer::refused : InputPermission::Answer::failed,
             response == RESPONSE_CANCELLED ? std::string() : "the desktop ended the question");
        return;
    }
    switch (step_) {
        case Step::none:
            return;
        case Step::create:
            session_ = handle_in(results.value(QStringLiteral("session_handle")));
            if (session_.isEmpty()) {
                fail(InputPermission::Answer::failed, "the portal named no session");
                return;
            }
            bus_.connect(latin1(SERVICE), session_, latin1(SESSION_INTERFACE), QStringLiteral("Closed"), this,
                         SLOT(on_session_closed(QVariantMap)));
            request(Step::select, "SelectDevices", {QVariant::fromValue(QDBusObjectPath(session_))},
                    {{QStringLiteral("types"), KEYBOARD | POINTER}});
            return;
        case Step::select:
            watch_windows(true);
            request(Step::start, "Start",
                    {QVariant::fromValue(QDBusObjectPath(session_)), QString::fromStdString(parent_window())}, {});
            return;
        case Step::start: {
            const uint devices = results.value(QStringLiteral("devices")).toUInt();
            if ((devices & (KEYBOARD | POINTER)) != (KEYBOARD | POINTER)) {
                fail(InputPermission::Answer::failed, "the desktop allowed no keyboard and pointer");
                return;
            }
            // Answered: what is left is only the wait for the dialog to go.
            question_timer_.stop();
            step_ = Step::none;
            session_granted_ = true;
            settle();
            return;
        }
    }
}

void PortalRemoteDesktop::on_session_closed(const QVariantMap& /*details*/) {
    const bool was_granted = session_granted_;
    forget_session();
    if (asking()) {
        end_request();
        fail(InputPermission::Answer::refused, {});
    } else if (was_granted && closed) {
        closed();
    }
}

void PortalRemoteDesktop::report_lost(const QString& session) {
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (session == session_) on_session_closed({});
        },
        Qt::QueuedConnection);
}

void PortalRemoteDesktop::watch_windows(bool on) {
    if (on == watching_windows_) return;
    watching_windows_ = on;
    windows_changed_.invalidate();
    const auto service = latin1(SHELL_SERVICE), path = latin1(SHELL_INTROSPECT_PATH);
    const auto interface = latin1(SHELL_INTROSPECT), name = QStringLiteral("WindowsChanged");
    if (on) {
        bus_.connect(service, path, interface, name, this, SLOT(on_windows_changed()));
    } else {
        bus_.disconnect(service, path, interface, name, this, SLOT(on_windows_changed()));
    }
}

void PortalRemoteDesktop::on_windows_changed() {
    windows_changed_.start();
    if (settling_) granted();
}

void PortalRemoteDesktop::settle() {
    if (windows_changed_.isValid() && windows_changed_.elapsed() < DIALOG_GONE_BEFORE_MS) {
        granted();
        return;
    }
    settling_ = true;
    QTimer::singleShot(DIALOG_GONE_AT_LATEST_MS, this, [this, serial = settle_serial_] {
        if (settling_ && serial == settle_serial_) granted();
    });
}

void PortalRemoteDesktop::granted() {
    question_timer_.stop();
    settling_ = false;
    ++settle_serial_;
    watch_windows(false);
    parent_.reset();
    if (auto answered = std::exchange(answered_, nullptr)) answered(InputPermission::Answer::granted, {});
}

std::string PortalRemoteDesktop::parent_window() {
    parent_.reset();
    QWindow* window = QGuiApplication::focusWindow();
    while (window != nullptr && window->transientParent() != nullptr) window = window->transientParent();
    if (window != nullptr) parent_ = ExportedWindow::of(*window);
    return parent_ ? parent_->parent_window() : std::string();
}

void PortalRemoteDesktop::fail(InputPermission::Answer answer, const std::string& detail) {
    question_timer_.stop();
    settling_ = false;
    watch_windows(false);
    parent_.reset();
    end_request();
    close();
    step_ = Step::none;
    if (auto answered = std::exchange(answered_, nullptr)) answered(answer, detail);
}

void PortalRemoteDesktop::withdraw() {
    end_question();
    answered_ = nullptr;
}

void PortalRemoteDesktop::end_question() {
    question_timer_.stop();
    ++question_;
    if (!request_path_.isEmpty()) {
        // Closes the dialog; the portal sends no Response then.
        bus_.call(QDBusMessage::createMethodCall(latin1(SERVICE), request_path_, latin1(REQUEST_INTERFACE),
                                                 QStringLiteral("Close")),
                  QDBus::NoBlock);
    }
    end_request();
    step_ = Step::none;
    settling_ = false;
    watch_windows(false);
    parent_.reset();
    close();
}

// A desktop that never answers (its dialog lost, its portal stuck) must not leave the window asking for ever.
void PortalRemoteDesktop::on_question_timeout() {
    if (!asking()) return;
    end_question();
    if (auto answered = std::exchange(answered_, nullptr)) answered(InputPermission::Answer::unanswered, {});
}

void PortalRemoteDesktop::close() {
    if (session_.isEmpty()) return;
    bus_.call(
        QDBusMessage::createMethodCall(latin1(SERVICE), session_, latin1(SESSION_INTERFACE), QStringLiteral("Close")),
        QDBus::NoBlock);
    forget_session();
}

void PortalRemoteDesktop::forget_session() {
    if (!session_.isEmpty()) {
        bus_.disconnect(latin1(SERVICE), session_, latin1(SESSION_INTERFACE), QStringLiteral("Closed"), this,
                        SLOT(on_session_closed(QVariantMap)));
    }
    session_.clear();
    session_granted_ = false;
}

}  // namespace qn
