/*
 * Gets and spends xdg-activation tokens. A newly started copy takes its token from the environment
 * or asks the compositor for one over a short-lived connection; activate_surface() sends such a
 * token along with the surface to raise. Both work the same way: listeners fill a struct on the
 * caller's stack, and round trips run them before the struct is read.
 */
#include "platform/wayland/window_activation.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdlib>
#include <exception>

#include "platform/wayland/wayland_client.h"
#include "xdg-activation-v1-client-protocol.h"

namespace qn {
namespace {

struct TokenWait {
    std::string token;
    bool done = false;
};

void token_done(void* data, xdg_activation_token_v1*, const char* token) {
    auto* wait = static_cast<TokenWait*>(data);
    wait->token = token != nullptr ? token : "";
    wait->done = true;
}
const xdg_activation_token_v1_listener TOKEN_LISTENER = {token_done};

struct Globals {
    wl_registry* registry = nullptr;
    xdg_activation_v1* activation = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    // Keeps the first global of this name and leaves a later one alone.
    if (globals->activation == nullptr && std::string(interface) == xdg_activation_v1_interface.name) {
        globals->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY_LISTENER = {global, global_remove};

}  // namespace

std::string activation_token_for_new_copy() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread runs yet, and nothing in the program changes its environment.
    if (const char* given = std::getenv("XDG_ACTIVATION_TOKEN"); given != nullptr && *given != '\0') return given;
    try {
        WaylandClient client;
        auto* activation = static_cast<xdg_activation_v1*>(client.bind(xdg_activation_v1_interface, 1));
        if (activation == nullptr) return {};
        // With no surface and no input serial of ours: a compositor that prevents focus stealing may only mark
        // the window then.
        xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
        TokenWait wait;
        xdg_activation_token_v1_add_listener(request, &TOKEN_LISTENER, &wait);
        xdg_activation_token_v1_set_app_id(request, "quarnello-neon");
        xdg_activation_token_v1_commit(request);
        // Each round trip gives the compositor a chance to answer. Three without a token, or one
        // that returns false, end the wait, and the result is then the empty string.
        for (int round = 0; round < 3 && !wait.done && client.roundtrip(); ++round) {
        }
        // Destroyed before `wait` goes out of scope, since the listener holds a pointer to it.
        xdg_activation_token_v1_destroy(request);
        xdg_activation_v1_destroy(activation);
        client.roundtrip();
        return wait.token;
    } catch (const std::exception&) {
        return {};  // no compositor to reach: the running copy cannot be raised either
    }
}

bool activate_surface(wl_display* display, wl_surface* surface, const std::string& token) {
    if (display == nullptr || surface == nullptr || token.empty()) return false;
    wl_event_queue* queue = wl_display_create_queue(display);
    // What is created through the wrapper starts out on our queue. Moving the registry there only
    // after its creation could let its first events land on the toolkit's queue.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    Globals globals;
    globals.registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(globals.registry, &REGISTRY_LISTENER, &globals);
    wl_display_roundtrip_queue(display, queue);
    const bool offered = globals.activation != nullptr;
    if (offered) {
        // No answer comes to this request, so a result of true means that it was made, not that
        // the window came up.
        xdg_activation_v1_activate(globals.activation, token.c_str(), surface);
        xdg_activation_v1_destroy(globals.activation);
    }
    wl_registry_destroy(globals.registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_display_flush(display);
    // Last, once the proxies that use the queue are gone.
    wl_event_queue_destroy(queue);
    return offered;
}

}  // namespace qn
