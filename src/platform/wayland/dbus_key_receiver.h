#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <string>

#include "platform/global_key_listener.h"

namespace qn {

// The object on the bus; the key text it is handed becomes a key press for the listener's callback.
class DBusKeyReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.quarnello.neon.Keys")

public:
    // With `no_input` non-empty, each key is answered with that error after the callback has had it.
    explicit DBusKeyReceiver(GlobalKeyListener::Callback callback, std::string no_input = {})
        : callback_(std::move(callback)), no_input_(std::move(no_input)) {}

public Q_SLOTS:
    Q_SCRIPTABLE void Press(const QString& key_text);

private:
    GlobalKeyListener::Callback callback_;
    std::string no_input_;
};

}  // namespace qn
