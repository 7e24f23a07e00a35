#include "platform/wayland/dbus_window_activation.h"

#include <qpa/qplatformnativeinterface.h>

#include <QDBusConnection>
#include <QGuiApplication>

#include "platform/wayland/key_relay_names.h"
#include "platform/wayland/window_activation.h"

namespace qn {

bool DBusWindowActivation::Activate(const QString& token) {
    if (window_ == nullptr || token.isEmpty()) return false;
    // Qt 6.4 offers no public way to hand its window a token from elsewhere; its native interface names the
    // connection and the surface, and the request goes out on them.
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) return false;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window_));
    return activate_surface(display, surface, token.toStdString());
}

std::unique_ptr<QObject> offer_window_activation(QWindow& window) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    auto activation = std::make_unique<DBusWindowActivation>(window);
    if (!bus.registerObject(QString::fromLatin1(WINDOW_RELAY_PATH), activation.get(),
                            QDBusConnection::ExportScriptableSlots)) {
        return nullptr;
    }
    return activation;
}

}  // namespace qn
