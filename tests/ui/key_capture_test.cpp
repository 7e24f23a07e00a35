/*
 * Checks how a Qt key event becomes a key name (symbol) and a typed character (character). Each
 * table row builds one QKeyEvent, passes it to key_event_from with the kind of native code it
 * carries, and compares both results. A last test checks how the Qt platform name selects that
 * kind.
 */
#include "ui/key_capture.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace qn {
namespace {

// One case: the fields up to native_key go into the event and the call, and symbol and character
// are the expected results.
struct KeyRow {
    const char* rule;
    NativeKeyKind kind;
    int qt_key;
    Qt::KeyboardModifiers modifiers;
    const char* text;  // UTF-8
    // 0 means the event carries no native code; even an X11 row must then get its name from
    // qt_key, as 0 with Key_F5 gives "f5".
    quint32 native_key;
    const char* symbol;
    const char* character;
};

class KeyEventFromQtTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeyEventFromQtTest, NamesTheKeyThroughTheSharedTable) {
    const KeyRow& row = GetParam();
    // The three numbers after the modifiers are scan code, virtual key and native modifiers, so
    // the row's native key must stay in the middle place.
    const QKeyEvent event(QEvent::KeyPress, row.qt_key, row.modifiers, 0, row.native_key, 0,
                          QString::fromUtf8(row.text));
    const KeyEvent key = key_event_from(event, row.kind);
    // An empty string in a row is a real expectation: the key must give no name or no character.
    EXPECT_EQ(key.symbol, row.symbol);
    EXPECT_EQ(key.character, row.character);
}

constexpr auto X11 = NativeKeyKind::x11_keysym;
constexpr auto WIN = NativeKeyKind::windows_vk;
constexpr auto QT = NativeKeyKind::none;
const Qt::KeyboardModifiers NONE = Qt::NoModifier;

// The rule strings become test names, so each must be unique and hold only letters, digits and
// underscores. Control text must not come through as a character: Ctrl+Q arrives with text "\x11"
// but gives "q", from keysym 0x71 on X11 and from the Qt key without a native code.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEventFromQtTest,
    ::testing::Values(
        KeyRow{"x11_function_key_by_keysym", X11, Qt::Key_F6, NONE, "", 0xffc3, "f6", ""},
        KeyRow{"x11_keysym_wins_over_qt_key", X11, Qt::Key_Shift, NONE, "", 0xffe2, "shift_r", ""},
        KeyRow{"x11_letter_is_its_character", X11, Qt::Key_F, NONE, "f", 0x66, "f", "f"},
        KeyRow{"x11_shifted_letter_keeps_case", X11, Qt::Key_A, Qt::ShiftModifier, "A", 0x41, "A", "A"},
        KeyRow{"x11_ctrl_letter_gives_the_letter", X11, Qt::Key_Q, Qt::ControlModifier, "\x11", 0x71, "q", "q"},
        KeyRow{"x11_ctrl_umlaut_from_latin1_keysym", X11, 0xc4, Qt::ControlModifier, "", 0xe4, "\xC3\xA4", "\xC3\xA4"},
        KeyRow{"x11_space_is_named_not_typed", X11, Qt::Key_Space, NONE, " ", 0x20, "space", ""},
        KeyRow{"x11_keypad_digit_keeps_name_and_character", X11, Qt::Key_1, Qt::KeypadModifier, "1", 0xffb1, "kp_1",
               "1"},
        KeyRow{"x11_synthesized_event_falls_back_to_qt_key", X11, Qt::Key_F5, NONE, "", 0, "f5", ""},
        KeyRow{"windows_function_key_by_vk", WIN, Qt::Key_F7, NONE, "", 0x76, "f7", ""},
        KeyRow{"windows_ctrl_letter_from_qt_key", WIN, Qt::Key_Q, Qt::ControlModifier, "\x11", 0x51, "q", "q"},
        KeyRow{"qt_function_key", QT, Qt::Key_F10, NONE, "", 0, "f10", ""},
        KeyRow{"qt_escape_is_named", QT, Qt::Key_Escape, NONE, "\x1b", 0, "escape", ""},
        KeyRow{"qt_tab_is_named", QT, Qt::Key_Tab, NONE, "\t", 0, "tab", ""},
        KeyRow{"qt_ctrl_shift_letter_is_upper_case", QT, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, "\x11", 0,
               "Q", "Q"},
        KeyRow{"qt_sharp_s_is_its_character", QT, Qt::Key_ssharp, NONE, "\xC3\x9F", 0, "\xC3\x9F", "\xC3\x9F"},
        KeyRow{"dead_key_without_text_gives_nothing", QT, Qt::Key_Dead_Acute, NONE, "", 0, "", ""},
        KeyRow{"combining_mark_alone_is_not_a_character", QT, Qt::Key_Dead_Acute, NONE, "\xCC\x81", 0, "", ""},
        KeyRow{"unknown_key_without_text_gives_nothing", QT, Qt::Key_unknown, NONE, "", 0, "", ""}),
    [](const auto& info) { return std::string(info.param.rule); });

// Wayland shares the kind of offscreen, so its events are named without a native code.
TEST(NativeKeyKind, FollowsThePlatformName) {
    EXPECT_EQ(native_key_kind_of(QStringLiteral("xcb")), NativeKeyKind::x11_keysym);
    EXPECT_EQ(native_key_kind_of(QStringLiteral("windows")), NativeKeyKind::windows_vk);
    EXPECT_EQ(native_key_kind_of(QStringLiteral("offscreen")), NativeKeyKind::none);
    EXPECT_EQ(native_key_kind_of(QStringLiteral("wayland")), NativeKeyKind::none);
}

}  // namespace
}  // namespace qn
