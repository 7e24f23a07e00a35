#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

#include "platform/global_key_listener.h"

namespace qn {

// The object on the bus; the key text it is handed becomes a key press for the listener's callback.
class DBusKeyReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.quarnello.neon.Keys")

public:
    explicit DBusKeyReceiver(GlobalKeyListener::Callback callback) : callback_(std::move(callback)) {}

public Q_SLOTS:
    Q_SCRIPTABLE void Press(const QString& key_text);

private:
    GlobalKeyListener::Callback callback_;
};

}  // namespace qn
