#include "ui/own_input_event_filter.h"

#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <string_view>

#include "platform/mouse_button.h"

namespace qn {
namespace {

// The widget of `window` under a point of it.
const QWidget* widget_at(const QObject* window, const QPointF& at) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window) continue;
        QWidget* child = top->childAt(at.toPoint());
        return child != nullptr ? child : top;
    }
    return nullptr;
}

}  // namespace

bool OwnInputEventFilter::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
    return ask(std::string_view(event_type.constData(), static_cast<std::size_t>(event_type.size())), message);
}

bool OwnInputEventFilter::eventFilter(QObject* watched, QEvent* event) {
    // Qt hands each input event to the window first and then to the widget under it: the window's copy decides
    // for both. Events the program sends itself are no input from outside.
    if (!watched->isWindowType() || !event->spontaneous()) return false;
    ToolkitInput input;
    const QEvent::Type type = event->type();
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            MouseButton button = MouseButton::left;
            switch (static_cast<QMouseEvent*>(event)->button()) {
                case Qt::LeftButton:
                    break;
                case Qt::RightButton:
                    button = MouseButton::right;
                    break;
                case Qt::MiddleButton:
                    button = MouseButton::middle;
                    break;
                default:
                    return false;  // a button the synthesizer never presses
            }
            input = {OwnInputLog::Kind::button, static_cast<std::uint32_t>(button), type != QEvent::MouseButtonRelease,
                     type == QEvent::MouseButtonDblClick};
            if (doubt_is_persons_) {
                input.doubt_is_persons =
                    doubt_is_persons_(widget_at(watched, static_cast<QMouseEvent*>(event)->position()));
            }
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            input = {OwnInputLog::Kind::key, key->nativeScanCode(), type == QEvent::KeyPress, key->isAutoRepeat()};
            if (doubt_is_persons_) input.doubt_is_persons = doubt_is_persons_(QApplication::focusWidget());
            break;
        }
        default:
            return false;
    }
    // The platform's 32 bits of milliseconds, as the compositor stamped the event.
    input.time = static_cast<std::uint32_t>(static_cast<QInputEvent*>(event)->timestamp());
    return ask(TOOLKIT_INPUT, &input);
}

bool OwnInputEventFilter::ask(std::string_view event_type, void* message) noexcept {
    try {
        return filter_.is_own(event_type, message);
    } catch (...) {
        return false;  // when in doubt, the event is a person's
    }
}

}  // namespace qn
