// Where the desktop's shortcuts hand the keys over (Wayland), the window names the commands for the start and the
// stop key: without the stop key's shortcut a run could be stopped only in the window.
#include "window_fixture.h"

namespace qn::test {
namespace {

// The window on a backend whose listener says its keys come from the desktop's shortcuts.
class ShortcutHintTest : public WindowTest {
protected:
    // This flag is the one difference from the fake in the last test, whose window shows no hint.
    void prepare(FakeBackend& fake) override { fake.listener->desktop_shortcuts = true; }

    QString hint() const { return window->shortcut_hint_lbl->text(); }
    // Maps the widget's top left corner into the coordinates of top, so that rectangles of widgets
    // with different parents can be compared.
    static QRect rect_in(const QWidget* widget, const QWidget* top) {
        return {widget->mapTo(top, QPoint(0, 0)), widget->size()};
    }
};

// The first line of the hint, with no line break at its end: each command brings its own leading
// one. The umlaut is why the text is read with fromUtf8.
const char* const HINT_DE = "Wayland: Start- und Stopptasten kommen aus den Tastenkürzeln des Desktops.";
const char* const HINT_EN = "Wayland: the start and stop keys come from the desktop's shortcuts.";

struct HintRow {
    const char* rule;
    const char* lang;
    Mode mode;
    const char* text;
};

// WithParamInterface adds the parameter alone. The fixture already is a gtest Test, and
// TestWithParam would bring in a second Test base.
class ShortcutHintViewTest : public ShortcutHintTest, public ::testing::WithParamInterface<HintRow> {};

TEST_P(ShortcutHintViewTest, NamesTheCommandsOfTheModesStartAndStopKeyInTheLanguage) {
    const HintRow& row = GetParam();
    w().change_language(QString::fromLatin1(row.lang));
    w().switch_tab(row.mode);
    EXPECT_TRUE(is_placed(w().shortcut_hint_lbl));
    // Compares the whole text, so a missing line, an extra line or swapped start and stop keys
    // fail as well.
    EXPECT_EQ(hint(), QString::fromUtf8(row.text));
}

INSTANTIATE_TEST_SUITE_P(
    Views, ShortcutHintViewTest,
    ::testing::Values(HintRow{"mouse_clicker_de", "Deutsch", Mode::mouse_clicker,
                              "Wayland: Start- und Stopptasten kommen aus den Tastenkürzeln des Desktops.\n"
                              "Befehl für die Start Taste: quarnello-neon --key f6\n"
                              "Befehl für die Stopp Taste: quarnello-neon --key f7"},
                      HintRow{"mouse_holder_de", "Deutsch", Mode::mouse_holder,
                              "Wayland: Start- und Stopptasten kommen aus den Tastenkürzeln des Desktops.\n"
                              "Befehl für die Start Taste: quarnello-neon --key f8\n"
                              "Befehl für die Stopp Taste: quarnello-neon --key f9"},
                      HintRow{"key_clicker_en", "English", Mode::key_clicker,
                              "Wayland: the start and stop keys come from the desktop's shortcuts.\n"
                              "Command for the start key: quarnello-neon --key f10\n"
                              "Command for the stop key: quarnello-neon --key f11"},
                      HintRow{"key_holder_en", "English", Mode::key_holder,
                              "Wayland: the start and stop keys come from the desktop's shortcuts.\n"
                              "Command for the start key: quarnello-neon --key f3\n"
                              "Command for the stop key: quarnello-neon --key f4"}),
    [](const auto& info) { return std::string(info.param.rule); });

struct KeyRow {
    const char* rule;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* command;
};

class ShortcutHintKeyTest : public ShortcutHintTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(ShortcutHintKeyTest, FollowsANewStartKeyQuotedForTheShell) {
    const KeyRow& row = GetParam();
    w().switch_tab(Mode::key_clicker);
    QTest::mouseClick(w().e_start, Qt::LeftButton);  // a click captures at once
    press_key(w().e_start, row.key, row.mods);
    // Only the start key was captured, so the stop line keeps f11. No language was chosen before,
    // so the test relies on the window speaking German.
    EXPECT_EQ(hint(), QString::fromUtf8(HINT_DE) + QStringLiteral("\nBefehl für die Start Taste: ") +
                          QString::fromUtf8(row.command) +
                          QStringLiteral("\nBefehl für die Stopp Taste: quarnello-neon --key f11"));
    // The new key belongs to Key Clicker alone.
    w().switch_tab(Mode::mouse_clicker);
    // The line break in the searched text ends the key, so a longer name that merely begins with
    // f6 would not match.
    EXPECT_TRUE(hint().contains(QStringLiteral("quarnello-neon --key f6\n"))) << hint().toStdString();
}

// A bare # at the start of a word begins a shell comment, so it needs quotes. An apostrophe cannot
// stand inside single quotes: the expected text is an empty quoted string, an escaped apostrophe
// and another empty quoted string, which the shell joins into one apostrophe. Key names and plain
// letters stay unquoted.
INSTANTIATE_TEST_SUITE_P(Keys, ShortcutHintKeyTest,
                         ::testing::Values(KeyRow{"key_name", Qt::Key_F2, Qt::NoModifier, "quarnello-neon --key f2"},
                                           KeyRow{"letter_as_typed", Qt::Key_Q, Qt::NoModifier,
                                                  "quarnello-neon --key q"},
                                           KeyRow{"shell_character_in_quotes", Qt::Key_NumberSign, Qt::ShiftModifier,
                                                  "quarnello-neon --key '#'"},
                                           KeyRow{"quote_character_escaped", Qt::Key_Apostrophe, Qt::NoModifier,
                                                  "quarnello-neon --key ''\\'''"}),
                         [](const auto& info) { return std::string(info.param.rule); });

// Walks through the four states of the two keys: stop only, none, start only, both. Each click
// builds on the state before it, so the order of the steps matters.
TEST_F(ShortcutHintTest, ClearedKeysLeaveOutTheirCommandAndResetBringsItBack) {
    w().change_language(QStringLiteral("English"));
    // Each command carries the line break before it, so leaving one out leaves no blank line
    // behind.
    const QString start = QStringLiteral("\nCommand for the start key: quarnello-neon --key f6");
    const QString stop = QStringLiteral("\nCommand for the stop key: quarnello-neon --key f7");
    QTest::mouseClick(w().btn_clear_start, Qt::LeftButton);
    EXPECT_EQ(hint(), QString::fromUtf8(HINT_EN) + stop);
    QTest::mouseClick(w().btn_clear_stop, Qt::LeftButton);
    EXPECT_EQ(hint(), QString::fromUtf8(HINT_EN));
    QTest::mouseClick(w().btn_reset_start, Qt::LeftButton);
    EXPECT_EQ(hint(), QString::fromUtf8(HINT_EN) + start);
    QTest::mouseClick(w().btn_reset_stop, Qt::LeftButton);
    EXPECT_EQ(hint(), QString::fromUtf8(HINT_EN) + start + stop);
}

TEST_F(ShortcutHintTest, FitsBelowTheStatusLineWithTheRedNoticeAndOverlapsNothing) {
    // The round without the loss has to come first, since nothing here gives the lost listener
    // back.
    for (const bool notice : {false, true}) {
        if (notice) {
            ASSERT_TRUE(listener->lose("The desktop's bus is gone."));
            // The notice may appear only after events have run, so the test pumps until it is
            // placed and measures then.
            ASSERT_TRUE(pump_until([&] { return is_placed(w().platform_notice_lbl); }));
        }
        w().change_language(QStringLiteral("English"));  // the longer text
        // A new text changes the height the label needs, and the layout has to settle before
        // positions are read.
        QApplication::processEvents();
        const QRect hint_rect = rect_in(w().shortcut_hint_lbl, window.get());
        EXPECT_TRUE(QRect(QPoint(0, 0), w().size()).contains(hint_rect)) << notice;
        EXPECT_TRUE(rect_in(w().main_area, window.get()).contains(hint_rect)) << notice;
        // Every line is shown whole: the label has the height its wrapped text needs.
        EXPECT_GE(hint_rect.height(), w().shortcut_hint_lbl->heightForWidth(hint_rect.width())) << notice;
        for (QWidget* other : std::initializer_list<QWidget*>{w().status_lbl, w().btn_start, w().btn_stop,
                                                              w().card_hotkeys, w().platform_notice_lbl}) {
            // A widget taken out of the layout has no meaningful place to compare. The notice is
            // in the list for the round that waits for it.
            if (!is_placed(other)) continue;
            EXPECT_FALSE(rect_in(other, window.get()).intersects(hint_rect)) << other->objectName().toStdString();
            // The overlap check alone would also accept a hint above or beside the others; this
            // demands that it starts lower than each of them.
            EXPECT_LT(rect_in(other, window.get()).top(), hint_rect.top()) << other->objectName().toStdString();
        }
    }
}

// Uses the plain fake without the fixture, whose prepare() would turn the desktop's shortcuts on.
// The mode is switched as well, because a switch rewrites the hint in the other tests and must not
// bring it in here.
TEST(ShortcutHintElsewhere, AProgramThatHearsItsKeysItselfShowsNoHint) {
    FakeBackend fake = create_fake_backend();
    QuarnelloNeon window(std::move(fake.backend));
    window.show();
    QApplication::processEvents();
    window.switch_tab(Mode::key_clicker);
    EXPECT_FALSE(is_placed(window.shortcut_hint_lbl));
    EXPECT_TRUE(window.shortcut_hint_lbl->text().isEmpty());
}

}  // namespace
}  // namespace qn::test
