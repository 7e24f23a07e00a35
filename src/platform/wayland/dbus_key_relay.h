#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/global_key_listener.h"
#include "platform/own_input.h"

namespace qn {

// Where a desktop shortcut's command (quarnello-neon --key NAME) reaches the running program on the session bus.
inline constexpr char KEY_RELAY_SERVICE[] = "example.quarnello.neon";
inline constexpr char KEY_RELAY_PATH[] = "/example/quarnello/neon";
inline constexpr char KEY_RELAY_INTERFACE[] = "example.quarnello.neon.Keys";
inline constexpr char KEY_RELAY_METHOD[] = "Press";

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
    std::unique_ptr<DBusKeyReceiver> receiver_;
};

// The command's side: hands `key_text` to the running program. Returns the exit status; says on stderr what
// went wrong. Needs a QCoreApplication.
int send_key_to_running_program(const std::string& key_text);

}  // namespace qn
