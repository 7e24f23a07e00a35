#pragma once

#include <QAbstractNativeEventFilter>

#include "platform/own_input.h"

namespace qn {

// Drops the program's own synthetic input before any widget sees it: our clicks and keys land wherever the
// pointer and the focus are, this window included, and must not press its buttons, take the focus or fill its
// key fields. The platform decides what is ours; its answer is final, so a press dropped here never reaches a
// widget and its release cannot complete a click either.
class OwnInputEventFilter : public QAbstractNativeEventFilter {
public:
    explicit OwnInputEventFilter(OwnInputFilter& filter) : filter_(filter) {}
    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

private:
    OwnInputFilter& filter_;
};

}  // namespace qn
