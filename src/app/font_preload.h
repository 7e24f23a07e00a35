#pragma once

#include <memory>

namespace qn {

// Where the toolkit draws its text through fontconfig, fontconfig's first use reads its configuration and its
// font cache: a sixth of the work before the window's first frame. A FontPreload does that on a thread of its own
// while the toolkit connects to the display; wait() (or the destructor) joins it, and must come before the first
// font is asked for, or both threads would read it. Elsewhere it does nothing. Start it after the guardian's
// fork, which wants the process to have one thread.
class FontPreload {
public:
    FontPreload();
    ~FontPreload();
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

    void wait();

private:
    struct Thread;
    std::unique_ptr<Thread> thread_;
};

}  // namespace qn
