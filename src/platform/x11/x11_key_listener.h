#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/global_key_listener.h"
#include "platform/own_input.h"

namespace qn {

// Hears every key press on the X display through XInput2 raw events, on a connection and a thread of its own.
class X11KeyListener : public GlobalKeyListener {
public:
    // Without a name: the display that DISPLAY names. Key events that `own_input` holds as the program's own
    // are passed over without a word.
    explicit X11KeyListener(std::optional<std::string> display_name = std::nullopt,
                            std::shared_ptr<OwnInputLog> own_input = nullptr);
    ~X11KeyListener() override;
    X11KeyListener(const X11KeyListener&) = delete;
    X11KeyListener& operator=(const X11KeyListener&) = delete;

    // Opens the connection before it returns, so a display that cannot be used throws PlatformError here.
    // Starting again while running restarts with the new callback.
    void start_listening(Callback callback) override;
    void stop_listening() override;

private:
    std::optional<std::string> display_name_;
    std::shared_ptr<OwnInputLog> own_input_;
    int wake_fd_ = -1;
    std::thread thread_;
};

}  // namespace qn
