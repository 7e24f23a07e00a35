#pragma once

#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/engine_view.h"
#include "platform/deadline_waiter.h"
#include "platform/global_key_listener.h"
#include "platform/input_synthesizer.h"
#include "platform/mouse_button.h"

namespace qn {

// Runs the four actions on a worker thread and turns global key presses into starts and stops.
// Builds and runs without any widget.
class ActionEngine {
public:
    ActionEngine(AppState& state, EngineView& view, InputSynthesizer& synthesizer, GlobalKeyListener& listener,
                 DeadlineWaiter& waiter);
    ~ActionEngine();  // shutdown()
    ActionEngine(const ActionEngine&) = delete;
    ActionEngine& operator=(const ActionEngine&) = delete;

    // UI thread.
    void start_clicking();
    void stop_clicking();
    void dispatch_hotkey(const KeyText& key);
    // UI thread, once, as the window's last construction step: the worker, then the listener.
    void start_threads();
    // Releases whatever is held, then ends and joins the listener and the worker. Idempotent.
    void shutdown();

    // Listener thread: turns the event into a KeyText and posts dispatch_hotkey. Takes no lock.
    void on_key_press(const GlobalKeyEvent& event);

    MouseButton get_mouse_btn() const;  // from mouse_btn_text; caller holds state_lock or is the UI thread
    static MouseButton get_mouse_btn(std::string_view mouse_btn_text);
    // "space" 32, "return"/"enter" 13, "tab" 9, any other name of the key-name table its virtual-key code;
    // std::nullopt for an unknown name (a failed press, never the A key).
    static std::optional<int> get_vk_code(std::string_view key_name);

    // The worker's body; returns only after shutdown().
    void click_loop();

private:
    // Implementation details are the engine's own.
    struct Impl;
    AppState& state_;
    EngineView& view_;
    InputSynthesizer& synthesizer_;
    GlobalKeyListener& listener_;
    DeadlineWaiter& waiter_;
};

}  // namespace qn
