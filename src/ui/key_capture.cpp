#include "ui/key_capture.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include "platform/key_names.h"

namespace qn {
namespace {

const KeyName* named_key(const QKeyEvent& e, NativeKeyKind kind) {
    const auto native = e.nativeVirtualKey();
    // Synthesized events (QTest, accessibility tools) carry no native code even on xcb or Windows.
    if (native != 0) {
        if (kind == NativeKeyKind::x11_keysym) return find_key_by_keysym(native);
        if (kind == NativeKeyKind::windows_vk) return find_key_by_vk(static_cast<int>(native));
    }
    return find_key_by_qt(e.key());
}

// The character printed on the key, for a press whose text is a control code (Ctrl+Q gives "\x11").
std::optional<char32_t> own_character(const QKeyEvent& e, NativeKeyKind kind) {
    const auto native = e.nativeVirtualKey();
    if (kind == NativeKeyKind::x11_keysym && native != 0) {
        // Latin-1 keysyms are their code points; Unicode keysyms carry theirs below 0x01000000.
        if ((native >= 0x20 && native <= 0x7e) || (native >= 0xa0 && native <= 0xff)) return native;
        if ((native & 0xff000000) == 0x01000000) return native & 0x00ffffff;
        return std::nullopt;
    }
    // Qt's key codes of printable Latin-1 keys are the upper-case code points.
    const int key = e.key();
    if (key <= 0x20 || key > 0xff || (key >= 0x7f && key <= 0xa0)) return std::nullopt;
    const QChar c(key);
    return (e.modifiers() & Qt::ShiftModifier) ? c.unicode() : c.toLower().unicode();
}

}  // namespace

NativeKeyKind native_key_kind_of(const QString& platform_name) {
    if (platform_name == QLatin1String("xcb")) return NativeKeyKind::x11_keysym;
    if (platform_name == QLatin1String("windows")) return NativeKeyKind::windows_vk;
    return NativeKeyKind::none;
}

NativeKeyKind current_native_key_kind() { return native_key_kind_of(QGuiApplication::platformName()); }

KeyEvent key_event_from(const QKeyEvent& e, NativeKeyKind kind) {
    KeyEvent out;
    const KeyName* named = named_key(e, kind);
    if (auto typed = character_key_text(e.text().toStdString())) {
        out.character = *typed;
    } else if (!named && (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (auto cp = own_character(e, kind)) {
            if (auto own = character_key_text(utf8_from_code_point(*cp))) out.character = *own;
        }
    }
    out.symbol = named ? std::string(named->name) : out.character;
    return out;
}

}  // namespace qn
