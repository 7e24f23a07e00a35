#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

#include "app/font_preload.h"

namespace qn {

struct FontPreload::Thread {
    std::thread thread;
};

FontPreload::FontPreload() {
    try {
        thread_ = std::make_unique<Thread>(Thread{std::thread([] { FcInit(); })});
    } catch (const std::system_error&) {
        // No thread: the toolkit reads the configuration itself when it needs it.
    }
}

FontPreload::~FontPreload() { wait(); }

void FontPreload::wait() {
    if (thread_ && thread_->thread.joinable()) thread_->thread.join();
}

}  // namespace qn
