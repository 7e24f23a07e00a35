#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

#include "platform/own_input.h"

namespace qn {

// Drops the program's own synthetic input before any widget sees it: our clicks and keys land wherever the
// pointer and the focus are, this window included, and must not press its buttons, take the focus or fill its
// key fields. The platform decides what is ours; its answer is final, so a press dropped here never reaches a
// widget and its release cannot complete a click either. Installed both as a native event filter (X11, Windows)
// and as the application's event filter, for platforms whose native events reach no filter (Wayland): there it
// hands the platform the toolkit's input events as ToolkitInput.
class OwnInputEventFilter : public QObject, public QAbstractNativeEventFilter {
public:
    // Whether a click on this widget, or a key while it has the focus, would end the run: where the platform can
    // only guess, such an event is a person's.
    using DoubtIsPersons = std::function<bool(const QWidget*)>;
    explicit OwnInputEventFilter(OwnInputFilter& filter, DoubtIsPersons doubt_is_persons = {})
        : filter_(filter), doubt_is_persons_(std::move(doubt_is_persons)) {}
    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ask(std::string_view event_type, void* message) noexcept;

    OwnInputFilter& filter_;
    DoubtIsPersons doubt_is_persons_;
};

}  // namespace qn
