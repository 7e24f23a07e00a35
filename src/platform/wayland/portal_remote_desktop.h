#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/input_permission.h"
#include "platform/wayland/window_export.h"

class QDBusPendingCallWatcher;

namespace qn {

// A session of the desktop's RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop) with keyboard and
// pointer: asked for through CreateSession, SelectDevices and Start, each answered by its Request's Response
// signal; Start shows the desktop's dialog, where the person shares or cancels. The session belongs to this
// connection and stays open until close(), the end of the connection, or the person's × at the desktop, which
// the portal reports as the session's Closed signal.
// The answer "granted" waits until the dialog has gone: GNOME answers while its dialog may still have the keyboard
// focus, and a key pressed then goes down in the closing dialog. GNOME Shell announces each window that comes or
// goes (org.gnome.Shell.Introspect.WindowsChanged), and moves the focus back before it does.
// Lives on the UI thread; its callbacks run there, from the event loop.
class PortalRemoteDesktop : public QObject {
    Q_OBJECT

public:
    static constexpr char SERVICE[] = "org.freedesktop.portal.Desktop";
    static constexpr char PATH[] = "/org/freedesktop/portal/desktop";
    static constexpr char INTERFACE[] = "org.freedesktop.portal.RemoteDesktop";
    static constexpr unsigned KEYBOARD = 1;
    static constexpr unsigned POINTER = 2;

    // A question still open after `question_timeout` (a Response that never came) ends as unanswered.
    PortalRemoteDesktop(QDBusConnection bus, std::chrono::milliseconds question_timeout);
    ~PortalRemoteDesktop() override;  // close()
    PortalRemoteDesktop(const PortalRemoteDesktop&) = delete;
    PortalRemoteDesktop& operator=(const PortalRemoteDesktop&) = delete;

    // Whether the portal on `bus` offers a keyboard and a pointer, waiting at most `timeout_ms` for it to start.
    static bool offered(const QDBusConnection& bus, int timeout_ms);

    // Asks for a session; `answered` runs once with the outcome, unless withdraw() or close() comes first. Once
    // granted, session() is its handle, and `closed` runs when it ends by itself.
    void ask(InputPermission::Answered answered);
    bool asking() const { return static_cast<bool>(answered_); }
    void withdraw();
    // Ends the session, if any; nothing is told.
    void close();
    const QString& session() const { return session_; }
    // Any thread: the portal refused a call on `session` as no session of ours. Handled as its Closed signal, on
    // the UI thread, unless that session is gone already.
    void report_lost(const QString& session);

    std::function<void()> closed;

private Q_SLOTS:
    void on_response(uint response, const QVariantMap& results);
    void on_session_closed(const QVariantMap& details);
    void on_windows_changed();

private:
    enum class Step { none, create, select, start };
    // Calls `method` with a request of its own, whose Response comes to on_response().
    void request(Step step, const char* method, QList<QVariant> args, QVariantMap options);
    void create_session();
    void end_request();
    void fail(InputPermission::Answer answer, const std::string& detail);
    void forget_session();
    // The dialog's parent: "wayland:<handle>" of our window when the person works in it, else empty: GNOME gives
    // the focus to a dialog's parent when the dialog closes, which would take it from the person's other window.
    std::string parent_window();
    // Listening for windows that come and go, from the question on until the dialog has gone.
    void watch_windows(bool on);
    // Granted: tells once the dialog has gone.
    void settle();
    void granted();
    // The question is over: its dialog, if any, and the listening for it end.
    void end_question();
    void on_question_timeout();

    QDBusConnection bus_;
    QString sender_;  // our unique name as the portal writes it in its object paths
    unsigned next_token_ = 0;
    Step step_ = Step::none;
    QString request_path_;
    QString session_;
    bool session_granted_ = false;
    InputPermission::Answered answered_;
    // Exported while the question is open: the handle holds as long as this lives.
    std::unique_ptr<ExportedWindow> parent_;
    bool watching_windows_ = false;
    // Since the last window came or went; invalid while none did since the question.
    QElapsedTimer windows_changed_;
    bool settling_ = false;
    unsigned settle_serial_ = 0;
    // Of the question now asked: whether its session was refused once already, and which question it is (a
    // later ask or a withdraw makes a pending second try void).
    bool create_refused_ = false;
    unsigned question_ = 0;
    QTimer question_timer_;
};

}  // namespace qn
