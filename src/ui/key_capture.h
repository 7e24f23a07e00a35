#pragma once

#include <QString>

#include "core/key_rules.h"

class QKeyEvent;

namespace qn {

// Which native key code a QKeyEvent carries on this platform.
enum class NativeKeyKind {
    x11_keysym,  // xcb: nativeVirtualKey() is the keysym
    windows_vk,  // windows: nativeVirtualKey() is the virtual-key code
    none,        // offscreen, wayland, ...: only Qt's own key code
};

NativeKeyKind native_key_kind_of(const QString& platform_name);
NativeKeyKind current_native_key_kind();  // from the running QGuiApplication

// The key press in a key field as the key rules take it, named through the same key-name table as the global
// listener, so a key captured in a field and the same key pressed anywhere give the same key text.
// Symbol: the table's name of a named key, else the character the key types. Character: the typed text when it
// is one printable character; with Ctrl or Alt held (which types a control code or nothing) the character of
// the key itself, so Ctrl+Q gives q.
KeyEvent key_event_from(const QKeyEvent& event, NativeKeyKind kind);

}  // namespace qn
