#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/input_permission.h"

namespace qn {

// A desktop's question that the test answers, as the person would, and a permission the test takes back.
// UI thread (the test's thread) only, but granted() may be read from any thread.
class FakeInputPermission : public InputPermission {
public:
    bool granted() const override { return granted_.load(); }
    void ask(Answered answered) override;
    void withdraw() override;
    void on_revoked(Revoked revoked) override { revoked_ = std::move(revoked); }

    bool question_open() const { return static_cast<bool>(answered_); }
    int times_asked() const { return asked_; }
    int times_withdrawn() const { return withdrawn_; }
    // The person's answer to the open question.
    void answer(Answer answer, const std::string& detail = {});
    // The person's × at the desktop: what was held is let go (`let_go`), then the program is told.
    void revoke();
    // Runs at revoke(), before the program hears of it: the desktop lets go of everything.
    void set_let_go(std::function<void()> let_go) { let_go_ = std::move(let_go); }

private:
    std::atomic<bool> granted_{false};
    Answered answered_;
    Revoked revoked_;
    std::function<void()> let_go_;
    int asked_ = 0;
    int withdrawn_ = 0;
};

}  // namespace qn
