#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

namespace qn {

// The object on the bus through which a later copy brings the running copy's window up (window_activation.h).
class DBusWindowActivation : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.quarnello.neon.Window")

public:
    explicit DBusWindowActivation(QWindow& window) : window_(&window) {}

public Q_SLOTS:
    // True when the compositor was asked to activate the window with `token`.
    Q_SCRIPTABLE bool Activate(const QString& token);

private:
    QPointer<QWindow> window_;
};

}  // namespace qn
