/*
 * Keeps at most one open question as a stored callback, which ask() sets and withdraw() or
 * answer() empties, beside an atomic grant that the answer sets and revoke() clears.
 */
#include "platform/fake/fake_input_permission.h"

#include <stdexcept>
#include <utility>

namespace qn {

void FakeInputPermission::ask(Answered answered) {
    if (answered_) throw std::logic_error("asked while a question is open");
    ++asked_;
    answered_ = std::move(answered);
}

void FakeInputPermission::withdraw() {
    if (answered_) ++withdrawn_;
    answered_ = nullptr;
}

void FakeInputPermission::answer(Answer answer, const std::string& detail) {
    // Emptied before the call, so the callback may ask() again without meeting the open-question
    // error.
    Answered answered = std::exchange(answered_, nullptr);
    if (!answered) throw std::logic_error("no question is open");
    granted_.store(answer == Answer::granted);
    answered(answer, detail);
}

void FakeInputPermission::revoke() {
    granted_.store(false);
    if (let_go_) let_go_();
    if (revoked_) revoked_();
}

}  // namespace qn
