#include "platform/held_input.h"

#include <mutex>

namespace qn {
namespace {

std::mutex installed_mutex;
HeldInput* installed = nullptr;

}  // namespace

bool HeldInput::anything_held() const {
    for (const auto& key : keys_) {
        if (key.load(relaxed) != 0) return true;
    }
    for (const auto& button : buttons_) {
        if (button.load(relaxed) != 0) return true;
    }
    for (const auto& code : borrowed_) {
        if (code.load(relaxed) != 0) return true;
    }
    return false;
}

void HeldInput::clear() {
    for (auto& key : keys_) key.store(0, relaxed);
    for (auto& button : buttons_) button.store(0, relaxed);
    for (auto& code : borrowed_) code.store(0, relaxed);
}

void install_program_held_input(HeldInput* record) {
    std::lock_guard lock(installed_mutex);
    installed = record;
}

std::shared_ptr<HeldInput> program_held_input() {
    std::lock_guard lock(installed_mutex);
    // Not owned: the shared memory stays mapped until the process ends.
    if (installed != nullptr) return {std::shared_ptr<HeldInput>{}, installed};
    installed = new HeldInput();  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
    return {std::shared_ptr<HeldInput>{}, installed};
}

}  // namespace qn
