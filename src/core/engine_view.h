#pragma once

#include <functional>
#include <string>

namespace qn {

// What the engine shows, carried out by the window. The first three run on the UI thread only;
// post_to_ui may be called from any thread, never blocks, and runs tasks on the UI thread in order.
class EngineView {
public:
    virtual ~EngineView() = default;
    virtual void show_active() = 0;
    virtual void show_stopped() = 0;
    virtual void show_time_left(const std::string& text) = 0;
    virtual void post_to_ui(std::function<void()> task) = 0;
};

}  // namespace qn
