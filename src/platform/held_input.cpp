/*
 * Keeps the process-wide hold record and passes the start of a hold on to a notifier. The record
 * pointer sits under a mutex, while hold_began() reads two atomics instead, so a press takes no
 * lock here. Installation has to come before the first program_held_input(), which otherwise
 * creates a private record.
 */
#include "platform/held_input.h"

#include <mutex>

namespace qn {
namespace {

std::mutex installed_mutex;
HeldInput* installed = nullptr;
std::atomic<const HeldInput*> notified_record{nullptr};
std::atomic<void (*)()> hold_began_notifier{nullptr};

}  // namespace

void HeldInput::hold_began() const {
    if (notified_record.load(std::memory_order_acquire) != this) return;
    if (auto* notify = hold_began_notifier.load(std::memory_order_acquire)) notify();
}

// The count goes last, with release order, so a reader that sees this zero in anything_held() also
// sees the slots cleared.
void HeldInput::clear() {
    for (auto& key : keys_) key.store(0, relaxed);
    for (auto& button : buttons_) button.store(0, relaxed);
    for (auto& code : borrowed_) code.store(0, relaxed);
    held_count_.store(0, std::memory_order_release);
}

void set_hold_began_notifier(void (*notify)()) { hold_began_notifier.store(notify, std::memory_order_release); }

void install_program_held_input(HeldInput* record) {
    std::lock_guard lock(installed_mutex);
    installed = record;
    notified_record.store(record, std::memory_order_release);
}

std::shared_ptr<HeldInput> program_held_input() {
    std::lock_guard lock(installed_mutex);
    // Not owned: the shared memory stays mapped until the process ends.
    if (installed != nullptr) return {std::shared_ptr<HeldInput>{}, installed};
    // notified_record is not set here, so holds in this private record call no notifier.
    installed = new HeldInput();  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
    return {std::shared_ptr<HeldInput>{}, installed};
}

}  // namespace qn
