#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qn {

// Where the toolkit draws its text through fontconfig, fontconfig's first use reads its configuration and its
// font cache: a sixth of the work before the window's first frame. A FontPreload does that on a thread of its own
// while the toolkit connects to the display; wait() (or the destructor) joins it, and must come before the first
// font is asked for, or both threads would read it. Elsewhere it does nothing. Start it after the guardian's
// fork, which wants the process to have one thread.
class FontPreload {
public:
    // The thread then also looks up whether the system has each of `families`, which the window asks before its
    // first font, as the toolkit's QFontDatabase::hasFamily would answer.
    explicit FontPreload(std::vector<std::string> families = {});
    ~FontPreload();
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

    void wait();
    // After wait(): each family looked up with whether the system has it; empty where nothing was looked up.
    const std::vector<std::pair<std::string, bool>>& families() const { return families_; }

private:
    struct Thread;
    std::unique_ptr<Thread> thread_;
    std::vector<std::pair<std::string, bool>> families_;
};

}  // namespace qn
