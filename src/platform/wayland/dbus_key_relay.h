#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/global_key_listener.h"
#include "platform/own_input.h"
#include "platform/wayland/key_relay_names.h"

namespace qn {

class DBusKeyReceiver;

// The global keys where no program may hear another's keys (Wayland): the desktop's own shortcut runs the
// command, which hands the key text over the session bus, and it arrives here as if heard on the keyboard.
// start_listening and stop_listening run on a thread with a Qt event loop (the UI thread); so does the callback.
class DBusKeyListener : public GlobalKeyListener {
public:
    // The keycode our synthesizer would press for a key text, to find it in the log.
    using KeycodeOf = std::function<std::optional<std::uint32_t>(std::string_view key_text)>;

    // A key our synthesizer pressed (a Key Clicker whose action key the desktop binds too) comes back through
    // the desktop's shortcut: with `own_input` and `keycode_of` given, such a key is passed over.
    explicit DBusKeyListener(std::shared_ptr<OwnInputLog> own_input = nullptr, KeycodeOf keycode_of = {});
    // Where nothing can run: each key still reaches the window, which says why, and its sender gets `reason` as
    // the error KEY_RELAY_NO_INPUT_ERROR.
    static std::unique_ptr<DBusKeyListener> answering_no_input(std::string reason);
    ~DBusKeyListener() override;
    DBusKeyListener(const DBusKeyListener&) = delete;
    DBusKeyListener& operator=(const DBusKeyListener&) = delete;
    // Throws PlatformError when there is no session bus or another copy of the program holds the name.
    void start_listening(Callback callback, LostCallback on_lost) override;
    void stop_listening() override;
    bool keys_from_desktop_shortcuts() const override { return true; }

private:
    std::shared_ptr<OwnInputLog> own_input_;
    KeycodeOf keycode_of_;
    std::string no_input_;
    std::unique_ptr<DBusKeyReceiver> receiver_;
};

}  // namespace qn
