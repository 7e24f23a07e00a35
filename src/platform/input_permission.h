#pragma once

#include <functional>
#include <string>

namespace qn {

// A desktop that lets a program send input only once the person has agreed in a dialog of the desktop's own (the
// RemoteDesktop portal on GNOME). The answer holds until the person takes it back or the program ends.
// UI thread only. The callbacks run there too, later, from its event loop: never from within ask() or withdraw().
class InputPermission {
public:
    // unanswered: the desktop gave no answer in time; the question was taken back.
    enum class Answer { granted, refused, failed, unanswered };
    // `detail` says why, for `failed`: the question could not be asked.
    using Answered = std::function<void(Answer answer, const std::string& detail)>;
    using Revoked = std::function<void()>;

    virtual ~InputPermission() = default;

    // Input may go out now.
    virtual bool granted() const = 0;
    // Asks the person; `answered` runs once unless withdraw() comes first. One question at a time.
    virtual void ask(Answered answered) = 0;
    // Takes an open question back: its dialog closes and no answer follows.
    virtual void withdraw() = 0;
    // `revoked` runs when the person takes the permission back at the desktop: from then on granted() is false,
    // the desktop has let go of whatever the program held, and the next ask() asks again. Empty: no one is told.
    virtual void on_revoked(Revoked revoked) = 0;
};

}  // namespace qn
