/*
 * Exports a Qt window through xdg-foreign and keeps the export alive. of() looks up Qt's
 * connection and surface, finds an exporter in the registry, exports the surface and waits for the
 * handle, with the events on a private queue; the constructor then puts the handle into the
 * portal's form. Connection owns the protocol objects made on the way, so a failed of() and the
 * end of an ExportedWindow both clean up through its destructor.
 */
#include "platform/wayland/window_export.h"

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdint>
#include <string_view>

#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

namespace qn {

// What the export needs on Qt's connection: our queue, the exporter bound on it, and the exported surface.
struct ExportedWindow::Connection {
    // Qt's own connection, borrowed: the destructor flushes it but does not disconnect it. The
    // other pointers are ours, and null until of() gets that far.
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* wrapper = nullptr;
    wl_registry* registry = nullptr;
    zxdg_exporter_v2* exporter_v2 = nullptr;
    zxdg_exporter_v1* exporter_v1 = nullptr;
    zxdg_exported_v2* exported_v2 = nullptr;
    zxdg_exported_v1* exported_v1 = nullptr;
    std::string handle;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Copes with a half-made object, as an early return in of() leaves it. Exports go before their
    // exporters, and the queue goes last, after the proxies attached to it. The flush sends the
    // destroy requests now instead of with Qt's next traffic.
    ~Connection() {
        if (exported_v2) zxdg_exported_v2_destroy(exported_v2);
        if (exported_v1) zxdg_exported_v1_destroy(exported_v1);
        if (exporter_v2) zxdg_exporter_v2_destroy(exporter_v2);
        if (exporter_v1) zxdg_exporter_v1_destroy(exporter_v1);
        if (registry) wl_registry_destroy(registry);
        if (wrapper) wl_proxy_wrapper_destroy(wrapper);
        if (display) wl_display_flush(display);
        if (queue) wl_event_queue_destroy(queue);
    }
};

namespace {

using Connection = ExportedWindow::Connection;

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* connection = static_cast<Connection*>(data);
    const std::string_view offered(interface);
    // The newer version where the compositor offers both: a portal of the same age imports with it.
    if (connection->exporter_v2 == nullptr && offered == zxdg_exporter_v2_interface.name) {
        connection->exporter_v2 =
            static_cast<zxdg_exporter_v2*>(wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
    } else if (connection->exporter_v1 == nullptr && offered == zxdg_exporter_v1_interface.name) {
        // Both versions may get bound, since the globals can come in either order; of() then
        // chooses, v2 first.
        connection->exporter_v1 =
            static_cast<zxdg_exporter_v1*>(wl_registry_bind(registry, name, &zxdg_exporter_v1_interface, 1));
    }
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY_LISTENER = {global, global_remove};

void handle_v2(void* data, zxdg_exported_v2*, const char* handle) {
    // Runs inside the round trips in of(), which take an empty handle as no answer yet.
    static_cast<Connection*>(data)->handle = handle != nullptr ? handle : "";
}
const zxdg_exported_v2_listener EXPORTED_V2_LISTENER = {handle_v2};
void handle_v1(void* data, zxdg_exported_v1*, const char* handle) {
    static_cast<Connection*>(data)->handle = handle != nullptr ? handle : "";
}
const zxdg_exported_v1_listener EXPORTED_V1_LISTENER = {handle_v1};

}  // namespace

// `connection_` is declared before `parent_window_`, so it is already filled when the handle is
// read from it; a handle "abc" gives "wayland:abc".
ExportedWindow::ExportedWindow(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), parent_window_("wayland:" + connection_->handle) {}

// Defined here because Connection is incomplete in the header, where unique_ptr could not delete
// it.
ExportedWindow::~ExportedWindow() = default;

std::unique_ptr<ExportedWindow> ExportedWindow::of(QWindow& window) {
    // A prefix test, so that variants such as "wayland-egl" count too.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) return nullptr;
    // Qt 6.4 offers no public way to export its window; its native interface names the connection and surface.
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window));
    if (display == nullptr || surface == nullptr) return nullptr;

    auto connection = std::make_unique<Connection>();
    connection->display = display;
    connection->queue = wl_display_create_queue(display);
    connection->wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(connection->wrapper), connection->queue);
    connection->registry = wl_display_get_registry(connection->wrapper);
    // The listener's pointer stays good when the unique_ptr later moves into the ExportedWindow:
    // the Connection itself stays where it is.
    wl_registry_add_listener(connection->registry, &REGISTRY_LISTENER, connection.get());
    // Once this succeeds, global() has run for the globals the compositor offers, so a missing
    // exporter is really not offered.
    if (wl_display_roundtrip_queue(display, connection->queue) < 0) return nullptr;
    if (connection->exporter_v2 != nullptr) {
        connection->exported_v2 = zxdg_exporter_v2_export_toplevel(connection->exporter_v2, surface);
        zxdg_exported_v2_add_listener(connection->exported_v2, &EXPORTED_V2_LISTENER, connection.get());
    } else if (connection->exporter_v1 != nullptr) {
        connection->exported_v1 = zxdg_exporter_v1_export(connection->exporter_v1, surface);
        zxdg_exported_v1_add_listener(connection->exported_v1, &EXPORTED_V1_LISTENER, connection.get());
    } else {
        return nullptr;
    }
    // The handle comes at once, with the compositor's answer to the export.
    for (int round = 0; round < 3 && connection->handle.empty(); ++round) {
        if (wl_display_roundtrip_queue(display, connection->queue) < 0) return nullptr;
    }
    if (connection->handle.empty()) return nullptr;
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<ExportedWindow>(new ExportedWindow(std::move(connection)));
}

}  // namespace qn
