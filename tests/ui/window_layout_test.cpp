/*
 * Checks how the freshly built window looks and is laid out: sizes, colours, fonts, order,
 * paddings, icon, accessible names and focus. It reads values from three sources: widget
 * properties, the recorded look of a widget, and pixels of a grabbed picture where only the drawn
 * result counts. Positions are mapped into a common ancestor before they are compared, because
 * widgets report them relative to their own parent. Tests that change the mode or the held keys
 * and then measure run the event loop first, so that the layout has settled. Most expected values
 * describe the German start state, so a change to the defaults shows up here.
 */
#include <QAccessible>
#include <QFontDatabase>

#include "ui/font_families.h"
#include "window_fixture.h"

namespace qn::test {
namespace {

using WindowLayoutTest = WindowTest;

// Equal minimum and maximum sizes are what fix the window at 850 by 550.
TEST_F(WindowLayoutTest, WindowSettings) {
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Quarnello NEON"));
    EXPECT_EQ(w().size(), QSize(850, 550));
    EXPECT_EQ(w().minimumSize(), QSize(850, 550)) << "the user cannot resize";
    EXPECT_EQ(w().maximumSize(), QSize(850, 550));
    // 0.9 times 255 is 229.5, so the stored step is 229 or 230, which reads back as about 0.898 or
    // 0.902. Both lie within one step, 1/255, of 0.9, while an exact comparison would fail.
    EXPECT_NEAR(w().windowOpacity(), 0.9, 1.0 / 255) << "kept in eight bits";
    EXPECT_EQ(w().palette().color(QPalette::Window), QColor(BG_COLOR));
}

// The window carries the program's icon at the sizes title bars and task bars draw, each a picture of the artwork
// (the neon gradient, cyan to violet) on a transparent ground, not an empty or scaled placeholder.
TEST_F(WindowLayoutTest, WindowHasTheProgramsIconAtEverySize) {
    // It comes right after the first frame.
    ASSERT_TRUE(pump_until([&] { return !w().windowIcon().isNull(); }));
    const QIcon icon = w().windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        // QIcon can shrink a larger picture to the size asked for, so a pixmap of the right size
        // would not prove that this size was supplied. The list of available sizes does.
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        // A fixed format with unmultiplied colour lets the alpha and colour checks below read the
        // channels the same way for each size.
        const QImage picture = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        // Must end the test on failure, since the loops below read pixels up to `size` in both
        // directions.
        ASSERT_EQ(picture.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "a corner of the artwork is transparent";
        int neon = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor c = QColor::fromRgba(picture.pixel(x, y));
                // Counts nearly opaque pixels with strong blue and limited red, which takes in
                // both ends of the gradient. A violet of red 122 and blue 255 counts; white, with
                // red 255, does not.
                if (c.alpha() > 200 && c.blue() > 150 && c.red() < 150) ++neon;
            }
        }
        // The bound is a twentieth of the area, cut to a whole number: 256 / 20 gives 12 at size
        // 16, so 13 pixels are needed, and size 256 needs more than 3276.
        EXPECT_GT(neon, size * size / 20) << "too little of the neon artwork";
    }
}

// Without a colour emoji font (Wine's, or a stripped system) the toolkit must never search the fonts for the two
// symbols: they are drawn, white on the button. Run by ctest with a font configuration that lacks the emoji font
// (ui_without_emoji_font).
TEST_F(WindowLayoutTest, SymbolButtonsAreDrawnWhereNoColourEmojiFontIs) {
    // With the font installed the buttons carry the emoji as their text, which MainAreaAtStart
    // checks, so there is nothing to test here and the test reports itself as skipped.
    if (QFontDatabase::hasFamily(QString::fromLatin1(emoji_family()))) {
        GTEST_SKIP() << "runs where the colour emoji font is hidden (ui_without_emoji_font)";
    }
    for (QPushButton* button : {w().btn_clear_start, w().btn_reset_start, w().btn_clear_stop, w().btn_reset_stop}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_TRUE(button->text().isEmpty()) << "an emoji in the text sends the toolkit through every font";
        const QImage picture = button->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(picture.isNull());
        int white = 0;
        for (int y = 0; y < picture.height(); ++y) {
            // A pixel counts as part of the symbol when it is more than half opaque. The
            // transparent ground and the faint edge pixels stay out of the count.
            for (int x = 0; x < picture.width(); ++x) white += qAlpha(picture.pixel(x, y)) > 128 ? 1 : 0;
        }
        EXPECT_GT(white, 60) << "the symbol is drawn";
        EXPECT_FALSE(button->accessibleName().isEmpty()) << "and still has its words";
    }
    // Both symbols could pass the count with the same picture, so the two pictures are also
    // compared with each other.
    EXPECT_NE(w().btn_clear_start->icon().pixmap(32, 32).toImage(),
              w().btn_reset_start->icon().pixmap(32, 32).toImage());
}

// Pins the defaults that the other tests build on: mouse clicker, German, nothing running, the
// first accent. With the fake backend there is no platform problem, so the notice stays out of the
// layout.
TEST_F(WindowLayoutTest, StateAndEngineAtStart) {
    EXPECT_EQ(state().current_tab, Mode::mouse_clicker);
    EXPECT_EQ(state().current_lang, "Deutsch");
    EXPECT_FALSE(state().clicking);
    EXPECT_EQ(w().accent_color, QStringLiteral("#002385"));
    EXPECT_TRUE(listener->listening()) << "the listener starts as the last step";
    EXPECT_TRUE(w().platform_problem().isEmpty());
    EXPECT_FALSE(is_placed(w().platform_notice_lbl));
}

TEST_F(WindowLayoutTest, SidebarAtStart) {
    // Ends the test on a wrong count, because the loop below indexes nine labels.
    ASSERT_EQ(w().logo_labels.size(), 9u);
    // The colours run evenly from #00e1ff to #7a00ff in eight steps, with fractions cut off. The
    // letter at index 3 has red 122 * 3 / 8 = 45.75, so 45 or 2d, and green 225 - 84.375 =
    // 140.625, so 140 or 8c.
    const char* expected[] = {"#00e1ff", "#0fc4ff", "#1ea8ff", "#2d8cff", "#3d70ff",
                              "#4c54ff", "#5b38ff", "#6a1cff", "#7a00ff"};
    QString logo;
    for (std::size_t i = 0; i < 9; ++i) {
        logo += w().logo_labels[i]->text();
        EXPECT_EQ(text_color(w().logo_labels[i]).toStdString(), expected[i]) << i;
        // The expected name goes through family_to_draw as well, so the check compares with the
        // family that is picked on the machine running the test.
        EXPECT_EQ(w().logo_labels[i]->font().family(), family_to_draw(QString::fromLatin1(FONT_LOGO)));
        EXPECT_EQ(w().logo_labels[i]->font().pixelSize(), 32);
    }
    EXPECT_EQ(logo, QStringLiteral("Quarnello"));

    EXPECT_EQ(w().sidebar->width(), 220);
    EXPECT_EQ(fill(w().sidebar), QStringLiteral("#050505"));
    EXPECT_EQ(border_width(w().sidebar), 3);
    EXPECT_EQ(border(w().sidebar), QStringLiteral("#002385"));
    EXPECT_EQ(w().sidebar->height(), 550) << "runs the full height";

    const std::pair<QPushButton*, const char*> nav[] = {{w().btn_mc, "Maus Klicker"},
                                                        {w().btn_mh, "Maus Holder"},
                                                        {w().btn_kc, "Key Clicker"},
                                                        {w().btn_kh, "Key Holder"}};
    for (auto [btn, text] : nav) {
        EXPECT_EQ(btn->text(), QString::fromUtf8(text));
        EXPECT_EQ(btn->height(), 40);
        EXPECT_EQ(btn->font().family(), family_to_draw(QString::fromLatin1(FONT_BODY)));
        EXPECT_TRUE(btn->font().bold());
        // The selected one keeps its accent under the pointer.
        EXPECT_EQ(look_of(btn).hover_fill, btn == w().btn_mc ? QStringLiteral("#002385") : QStringLiteral("#15151A"));
        EXPECT_TRUE(look_of(btn).text_left);
        EXPECT_EQ(btn->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(fill(w().btn_mc), QStringLiteral("#002385"));
    EXPECT_EQ(text_color(w().btn_mc), QStringLiteral("#FFFFFF")) << "white reads better on navy";
    // Idle buttons have no fill, so the sidebar's own colour shows through, and their text takes
    // the subdued colour.
    for (auto* idle : {w().btn_mh, w().btn_kc, w().btn_kh}) {
        EXPECT_TRUE(fill(idle).isEmpty());
        EXPECT_EQ(text_color(idle), QString::fromLatin1(TEXT_SUB));
    }

    EXPECT_EQ(w().lbl_color->text(), QStringLiteral("Design Farbe"));
    EXPECT_EQ(text_color(w().lbl_color), QString::fromLatin1(TEXT_SUB));
    ASSERT_EQ(w().color_btns.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        QPushButton* swatch = w().color_btns[i];
        EXPECT_EQ(swatch->size(), QSize(22, 22));
        // Half of the 22 pixel side, which makes the square button a circle.
        EXPECT_EQ(look_of(swatch).radius, 11);
        EXPECT_EQ(fill(swatch), w().neon_colors[i]);
        // Hover fill equals the normal fill, so a swatch does not change its colour under the
        // pointer.
        EXPECT_EQ(look_of(swatch).hover_fill, w().neon_colors[i]);
        // At the start the first swatch alone has a ring; the others must report a border of zero,
        // not a ring in another colour.
        EXPECT_EQ(border_width(swatch), i == 0 ? 2 : 0) << i;
    }
    EXPECT_EQ(border(w().color_btns[0]), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(w().lang_menu->count(), 2);
    EXPECT_EQ(w().lang_menu->itemText(0), QStringLiteral("Deutsch"));
    EXPECT_EQ(w().lang_menu->itemText(1), QStringLiteral("English"));
    EXPECT_EQ(w().lang_menu->currentText(), QStringLiteral("Deutsch"));
    EXPECT_EQ(w().lang_var.get(), QStringLiteral("Deutsch"));

    // Logo and navigation at the top, colour label, swatches and language menu at the bottom.
    auto bottom_of = [&](QWidget* x) { return x->mapTo(w().sidebar, QPoint(0, x->height())).y(); };
    // Both helpers give heights in the sidebar's coordinates, so widgets with different parents
    // can be compared directly.
    auto top_of = [&](QWidget* x) { return x->mapTo(w().sidebar, QPoint(0, 0)).y(); };
    EXPECT_GT(top_of(w().lbl_color) - bottom_of(w().btn_kh), 60) << "the empty row takes the spare height";
    EXPECT_LT(top_of(w().lbl_color), top_of(w().color_frame));
    EXPECT_LT(top_of(w().color_frame), top_of(w().lang_menu));
    EXPECT_GE(w().sidebar->height() - bottom_of(w().lang_menu), 20);
}

// Compares contents and order exactly. The time fields stand in the order Ms, Sek, Min, Std, the
// reverse of how they read on screen, and a frame added to or dropped from the list has to be
// changed here too.
TEST_F(WindowLayoutTest, BorderFramesHoldEightInOrder) {
    const std::vector<QWidget*> expected{w().sidebar, w().card_interval, w().e_ms,          w().e_s,
                                         w().e_m,     w().e_h,           w().card_settings, w().card_hotkeys};
    EXPECT_EQ(w().border_frames, expected);
}

TEST_F(WindowLayoutTest, MainAreaAtStart) {
    EXPECT_EQ(w().header_lbl->text(), QStringLiteral("Maus Klicker"));
    EXPECT_EQ(w().header_lbl->font().family(), family_to_draw(QString::fromLatin1(FONT_HEADING)));
    EXPECT_EQ(w().lbl_interval->text(), QStringLiteral("Intervall"));
    EXPECT_TRUE(is_placed(w().frame_clicker));
    EXPECT_FALSE(is_placed(w().frame_holder));

    // Made Ms first and stacked from the right, the fields read Std, Min, Sek, Ms from left to right.
    const std::vector<std::pair<QLineEdit*, QLabel*>> fields{
        {w().e_h, w().lbl_h}, {w().e_m, w().lbl_m}, {w().e_s, w().lbl_s}, {w().e_ms, w().lbl_ms}};
    const char* captions[] = {"Std", "Min", "Sek", "Ms"};
    const char* texts[] = {"0", "0", "0", "100"};
    // Starts left of any valid position, so the first field passes and each later one must lie to
    // the right of the one before it.
    int last_x = -1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto [entry, caption] = fields[i];
        EXPECT_EQ(caption->text(), QString::fromLatin1(captions[i]));
        EXPECT_EQ(entry->text(), QString::fromLatin1(texts[i]));
        EXPECT_EQ(entry->width(), 60);
        // The alignment value may carry vertical flags as well; the mask keeps just the horizontal
        // part for the comparison.
        EXPECT_EQ(entry->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        EXPECT_EQ(text_color(entry), accent_text(QStringLiteral("#002385")).on_dark);
        EXPECT_EQ(fill(entry), QString::fromLatin1(ENTRY_COLOR));
        EXPECT_EQ(entry->font().family(), family_to_draw(QString::fromLatin1(FONT_CODE)));
        const int x = entry->mapTo(window.get(), QPoint(0, 0)).x();
        EXPECT_GT(x, last_x) << captions[i];
        last_x = x;
    }

    EXPECT_TRUE(is_placed(w().mouse_dropdown));
    EXPECT_EQ(w().mouse_dropdown->currentText(), QStringLiteral("Links"));
    EXPECT_EQ(w().mouse_dropdown->count(), 3);
    // These widgets belong to the key modes. They exist from the start but are not placed, which
    // is why the placeholder can be checked below while the entry is not on show.
    EXPECT_FALSE(is_placed(w().key_target_entry));
    EXPECT_FALSE(is_placed(w().key_holder_lbl));
    EXPECT_FALSE(is_placed(w().key_holder_btn));
    EXPECT_EQ(w().key_target_entry->placeholderText(), QStringLiteral("Aktionstaste..."));

    EXPECT_EQ(w().lbl_hk_start->text(), QStringLiteral("Start Taste"));
    EXPECT_EQ(w().lbl_hk_stop->text(), QStringLiteral("Stopp Taste"));
    EXPECT_EQ(w().e_start->text(), QStringLiteral("F6"));
    EXPECT_EQ(w().e_stop->text(), QStringLiteral("F7"));
    // The bin is followed by U+FE0F, which asks for the coloured emoji form; the reset symbol has
    // that form by default and goes without it. Dropping the selector changes the string and fails
    // the check.
    EXPECT_EQ(w().btn_clear_start->text(), QString::fromUtf8("\U0001F5D1\uFE0F"));
    EXPECT_EQ(w().btn_reset_stop->text(), QString::fromUtf8("\U0001F504"));
    EXPECT_EQ(w().btn_clear_stop->width(), 30);

    EXPECT_EQ(w().btn_start->text(), QStringLiteral("START"));
    EXPECT_EQ(w().btn_start->height(), 50);
    EXPECT_EQ(fill(w().btn_start), QStringLiteral("#002385"));
    EXPECT_EQ(text_color(w().btn_start), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(look_of(w().btn_start).hover_text_color, QStringLiteral("#000000")) << "on its white hover fill";
    EXPECT_EQ(look_of(w().btn_start).hover_fill, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(w().btn_stop->text(), QStringLiteral("STOPP"));
    // The stop button is an outline: no fill, just a border of 3 in the alert red.
    // RenderedColoursMatchTheLook relies on this when it expects the window's background inside
    // the button.
    EXPECT_TRUE(fill(w().btn_stop).isEmpty());
    EXPECT_EQ(border(w().btn_stop), QStringLiteral("#FF0044"));
    EXPECT_EQ(border_width(w().btn_stop), 3);
    EXPECT_EQ(text_color(w().btn_stop), QStringLiteral("#FF0044"));
    EXPECT_EQ(look_of(w().btn_stop).hover_fill, QStringLiteral("#880022"));
    EXPECT_EQ(w().btn_start->width(), w().btn_stop->width()) << "the two share the row equally";

    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Bereit"));
    EXPECT_EQ(text_color(w().status_lbl), QString::fromLatin1(TEXT_SUB));
    EXPECT_EQ(w().lbl_slider_val->text(), QStringLiteral("Dauer: 5.0s"));
    EXPECT_EQ(w().lbl_time_left->text(), QStringLiteral("Übrig: --"));
    // The numeric value behind the slider must agree with the 5.0s that the label shows, even
    // though the holder frame is not placed yet.
    EXPECT_DOUBLE_EQ(w().slider_value(), 5.0);

    // Top to bottom: heading, the three cards, the buttons, the status line.
    const std::vector<QWidget*> column{w().header_lbl,   w().card_interval, w().card_settings,
                                       w().card_hotkeys, w().btn_start,     w().status_lbl};
    // Starts at 1 because each widget is compared with the one above it. Top edges must strictly
    // increase, so two widgets side by side in this list would fail.
    for (std::size_t i = 1; i < column.size(); ++i) {
        EXPECT_GT(column[i]->mapTo(window.get(), QPoint(0, 0)).y(),
                  column[i - 1]->mapTo(window.get(), QPoint(0, 0)).y());
    }
    // The lower edge of the last row must still lie within the window's fixed height of 550, or
    // the status line would be cut off.
    EXPECT_LE(w().status_lbl->mapTo(window.get(), QPoint(0, w().status_lbl->height())).y(), 550);
}

// Paddings count from the inside of the holder's border.
struct PaddingRow {
    // Used as the last part of the test's name, so it has to be unique and free of spaces and
    // dashes.
    const char* rule;
    // A function and not a widget pointer, because the rows are built before any window exists;
    // the test calls it with its own window. As a plain function pointer it takes lambdas without
    // captures.
    QWidget* (*widget)(QuarnelloNeon&);
    QFrame* (*holder)(QuarnelloNeon&);
    int x;
    int y;  // -1: not checked (the widget is centred in its row)
};

class PaddingTest : public WindowTest, public ::testing::WithParamInterface<PaddingRow> {};

TEST_P(PaddingTest, WidgetSitsItsPaddingInsideTheBorder) {
    const PaddingRow& row = GetParam();
    QFrame* holder = row.holder(w());
    // For the logo, 20 across and 30 down inside the sidebar's border of 3 means position (23, 33)
    // in the sidebar; taking off the contents corner (3, 3) leaves (20, 30).
    const QPoint offset = row.widget(w())->mapTo(holder, QPoint(0, 0)) - holder->contentsRect().topLeft();
    // Confirms that the contents area begins right after the border. Otherwise the offset above
    // would count from some other edge and the expected paddings would mean something else.
    EXPECT_EQ(holder->contentsRect().topLeft(), QPoint(border_width(holder), border_width(holder)));
    EXPECT_EQ(offset.x(), row.x);
    if (row.y >= 0) {
        EXPECT_EQ(offset.y(), row.y);
    }
}

// The widget lambdas spell out QWidget* as their result: a lambda converts to a function pointer
// only with exactly its own return type, and a deduced QPushButton* would not fit. Only the logo
// row checks the vertical distance.
INSTANTIATE_TEST_SUITE_P(
    Placement, PaddingTest,
    ::testing::Values(PaddingRow{"logo_20_across_30_above", [](QuarnelloNeon& w) -> QWidget* { return w.logo_frame; },
                                 [](QuarnelloNeon& w) { return w.sidebar; }, 20, 30},
                      PaddingRow{"navigation_button_15_across", [](QuarnelloNeon& w) -> QWidget* { return w.btn_mc; },
                                 [](QuarnelloNeon& w) { return w.sidebar; }, 15, -1},
                      PaddingRow{"colour_label_20_across", [](QuarnelloNeon& w) -> QWidget* { return w.lbl_color; },
                                 [](QuarnelloNeon& w) { return w.sidebar; }, 20, -1},
                      PaddingRow{"language_menu_20_across", [](QuarnelloNeon& w) -> QWidget* { return w.lang_menu; },
                                 [](QuarnelloNeon& w) { return w.sidebar; }, 20, -1},
                      PaddingRow{"interval_title_15_across",
                                 [](QuarnelloNeon& w) -> QWidget* { return w.lbl_interval; },
                                 [](QuarnelloNeon& w) { return w.card_interval; }, 15, -1},
                      PaddingRow{"mouse_menu_15_across", [](QuarnelloNeon& w) -> QWidget* { return w.mouse_dropdown; },
                                 [](QuarnelloNeon& w) { return w.card_settings; }, 15, -1},
                      PaddingRow{"hotkey_column_15_across",
                                 [](QuarnelloNeon& w) -> QWidget* { return w.hk_start_frame; },
                                 [](QuarnelloNeon& w) { return w.card_hotkeys; }, 15, -1}),
    [](const auto& info) { return std::string(info.param.rule); });

// The settings and hotkey cards are 15 taller than what they hold inside their border, whatever the mode.
struct CardRoomRow {
    // Goes into the test's name, as in PaddingRow.
    const char* rule;
    Mode mode;
    QFrame* (*card)(QuarnelloNeon&);
    int (*content_height)(QuarnelloNeon&);  // what the card holds, with the holder's own padding
};

class CardInnerRoomTest : public WindowTest, public ::testing::WithParamInterface<CardRoomRow> {};

TEST_P(CardInnerRoomTest, CardIsFifteenTallerThanItsContent) {
    const CardRoomRow& row = GetParam();
    // The mode decides what the settings card holds, so it must be set before the heights are
    // read.
    w().switch_tab(row.mode);
    // Gives the layout the chance to react to the mode switch; without it the heights could still
    // be those of the former view.
    QApplication::processEvents();
    QFrame* card = row.card(w());
    // Measured inside the border, so the 15 is pure spare room and does not change with the border
    // width.
    EXPECT_EQ(card->contentsRect().height() - row.content_height(w()), 15);
}

// The 2 * 10 is the padding above and below the dropdown or the entry, which their own heights do
// not include. The hotkey card needs no such term, since its column frame is measured as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cards, CardInnerRoomTest,
    ::testing::Values(CardRoomRow{"settings_card_round_the_mouse_menu", Mode::mouse_clicker,
                                  [](QuarnelloNeon& w) { return w.card_settings; },
                                  [](QuarnelloNeon& w) { return w.mouse_dropdown->height() + 2 * 10; }},
                      CardRoomRow{"settings_card_round_the_action_key", Mode::key_clicker,
                                  [](QuarnelloNeon& w) { return w.card_settings; },
                                  [](QuarnelloNeon& w) { return w.key_target_entry->height() + 2 * 10; }},
                      CardRoomRow{"settings_card_round_the_held_keys", Mode::key_holder,
                                  [](QuarnelloNeon& w) { return w.card_settings; },
                                  [](QuarnelloNeon& w) {
                                      // The tallest of the three decides how much room is needed.
                                      // The entry enters with its padding, the label and the
                                      // button with their bare heights.
                                      return std::max({w.key_target_entry->height() + 2 * 10,
                                                       w.key_holder_lbl->height(), w.key_holder_btn->height()});
                                  }},
                      CardRoomRow{"hotkey_card_round_its_columns", Mode::mouse_clicker,
                                  [](QuarnelloNeon& w) { return w.card_hotkeys; },
                                  [](QuarnelloNeon& w) { return w.hk_start_frame->height(); }}),
    [](const auto& info) { return std::string(info.param.rule); });

// The held list has no length limit; the card keeps its height whatever it holds.
TEST_F(WindowLayoutTest, HundredHeldKeysStayInsideTheCardAndMoveNothing) {
    w().switch_tab(Mode::key_holder);
    // Settles the Key Holder view before the reference positions are taken, so that a later
    // difference can come only from the held keys.
    QApplication::processEvents();
    auto top_left = [&](QWidget* x) { return x->mapTo(window.get(), QPoint(0, 0)); };
    const QPoint start_before = top_left(w().btn_start);
    const QPoint stop_before = top_left(w().btn_stop);
    const QPoint status_before = top_left(w().status_lbl);
    const int card_height = w().card_settings->height();

    std::vector<std::string> keys;
    // Names k0 to k99 are all different and show their index, so a wrong order or a skipped key
    // can be seen in the text.
    for (int i = 0; i < 100; ++i) keys.push_back("k" + std::to_string(i));
    for (const std::string& k : keys) state().append_holder_key(k);
    w().update_holder_lbl();
    QApplication::processEvents();

    FittedListLabel* label = w().key_holder_lbl;
    EXPECT_EQ(w().card_settings->height(), card_height);
    EXPECT_EQ(top_left(w().btn_start), start_before);
    EXPECT_EQ(top_left(w().btn_stop), stop_before);
    EXPECT_EQ(top_left(w().status_lbl), status_before);

    // As many keys as fit, in list order, then the count of the rest.
    const int shown = label->shown_count();
    // The expected text below needs at least one key and at least one left over. With all 100
    // shown there would be no count to compare.
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, 100);
    QStringList first;
    // The expected text is built from the label's own count. If 12 keys fit, it must read K0 to
    // K11 followed by +88, so the shown keys and the rest always add up to 100.
    for (int i = 0; i < shown; ++i) first << QString::fromStdString(key_upper(keys[i]));
    EXPECT_EQ(label->text(),
              QStringLiteral("Tasten: ") + first.join(QStringLiteral(", ")) + QStringLiteral(" +%1").arg(100 - shown));
    // Uses the label's own font metrics, so the text must fit with the font in use and not merely
    // by a count of characters.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << "not cut";
    // Both boxes are in the card's coordinates. QRect::right() is the last column inside the box,
    // so a strict less-than means that the two do not share a column.
    const QRect label_box(label->mapTo(w().card_settings, QPoint(0, 0)), label->size());
    const QRect button_box(w().key_holder_btn->mapTo(w().card_settings, QPoint(0, 0)), w().key_holder_btn->size());
    EXPECT_LT(label_box.right(), button_box.left()) << "the list stops short of the Reset button";
    EXPECT_TRUE(w().card_settings->rect().contains(label_box));

    // The whole list for the pointer and for screen readers, and "+N" in English too.
    EXPECT_TRUE(label->toolTip().endsWith(QStringLiteral("K98, K99")));
    EXPECT_TRUE(label->toolTip().startsWith(QStringLiteral("Tasten: K0, K1, ")));
    EXPECT_EQ(label->accessibleDescription(), label->toolTip());
    w().change_language(QStringLiteral("English"));
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Keys: K0, ")));
    // The count is asked for again because the English caption is shorter than the German one, so
    // another number of keys may fit.
    EXPECT_TRUE(label->text().endsWith(QStringLiteral(" +%1").arg(100 - label->shown_count())));

    // One key fewer than fits takes the mark away again.
    QTest::mouseClick(w().key_holder_btn, Qt::LeftButton);
    // The click on Reset has emptied the held list, so these three are all it holds and the +N
    // mark must be gone.
    for (int i = 0; i < 3; ++i) state().append_holder_key(keys[i]);
    w().update_holder_lbl();
    EXPECT_EQ(label->text(), QStringLiteral("Keys: K0, K1, K2"));
    EXPECT_EQ(label->shown_count(), 3);
}

// The toast exists from the start but stays invisible and without text until it is needed. Its
// parent is the window itself, and word wrap lets a long message use more than one line within the
// 500 pixel width.
TEST_F(WindowLayoutTest, ToastIsBuiltHidden) {
    EXPECT_FALSE(w().toast_active);
    EXPECT_FALSE(w().toast_frame->isVisible());
    EXPECT_EQ(w().toast_frame->parentWidget(), window.get());
    EXPECT_EQ(w().toast_frame->size(), QSize(500, 50));
    EXPECT_EQ(fill(w().toast_frame), QStringLiteral("#151515"));
    EXPECT_EQ(border(w().toast_frame), QStringLiteral("#FF0044"));
    EXPECT_EQ(border_width(w().toast_frame), 3);
    EXPECT_EQ(text_color(w().toast_label), QStringLiteral("#FF0044"));
    EXPECT_TRUE(w().toast_label->text().isEmpty());
    EXPECT_TRUE(w().toast_label->wordWrap());
}

// Reads drawn pixels, since a recorded look does not prove that the colour reaches the screen.
// Grabbing paints the widget without the window's opacity of 0.9, which is why exact colours can
// be expected.
TEST_F(WindowLayoutTest, RenderedColoursMatchTheLook) {
    // Eight pixels from the right edge and halfway down the 40 pixel height: the caption is
    // aligned to the left, so this point shows the bare fill.
    const QPoint nav_right = w().btn_mc->mapTo(window.get(), QPoint(w().btn_mc->width() - 8, 20));
    EXPECT_EQ(w().grab().toImage().pixelColor(nav_right), QColor("#002385")) << "selected navigation button";
    EXPECT_EQ(pixel_at_centre(w().color_btns[4]), QColor("#FF0033")) << "round swatch";
    // START is filled; STOPP is outlined, so its middle shows the window's black (through the transparent fill).
    const QImage image = w().grab().toImage();
    // Six pixels in from the left at mid height, which keeps clear of the rounded corners and of
    // the caption.
    const QPoint start = w().btn_start->mapTo(window.get(), QPoint(6, w().btn_start->height() / 2));
    EXPECT_EQ(image.pixelColor(start), QColor("#002385"));
    // One pixel in lies within the border of 3; the point eight pixels in, used further down, lies
    // past it and before the caption.
    const QPoint stop_edge = w().btn_stop->mapTo(window.get(), QPoint(1, w().btn_stop->height() / 2));
    EXPECT_EQ(image.pixelColor(stop_edge), QColor("#FF0044"));
    const QPoint stop_inside = w().btn_stop->mapTo(window.get(), QPoint(8, w().btn_stop->height() / 2));
    EXPECT_EQ(image.pixelColor(stop_inside), QColor(BG_COLOR));
}

TEST_F(WindowLayoutTest, EveryControlHasAnAccessibleName) {
    std::vector<QWidget*> controls{w().btn_mc,
                                   w().btn_mh,
                                   w().btn_kc,
                                   w().btn_kh,
                                   w().lang_menu,
                                   w().e_h,
                                   w().e_m,
                                   w().e_s,
                                   w().e_ms,
                                   w().slider,
                                   w().mouse_dropdown,
                                   w().key_target_entry,
                                   w().key_holder_btn,
                                   w().e_start,
                                   w().e_stop,
                                   w().btn_clear_start,
                                   w().btn_reset_start,
                                   w().btn_clear_stop,
                                   w().btn_reset_stop,
                                   w().btn_start,
                                   w().btn_stop};
    // The swatches are taken from the window's own list, so one that is added later is checked
    // without a change here.
    controls.insert(controls.end(), w().color_btns.begin(), w().color_btns.end());
    for (QWidget* c : controls) EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();
    EXPECT_EQ(w().e_h->accessibleName(), QStringLiteral("Std"));
    EXPECT_EQ(w().e_start->accessibleName(), QStringLiteral("Start Taste"));
    EXPECT_EQ(w().color_btns[4]->accessibleName(), QStringLiteral("Rot"));
    EXPECT_EQ(w().btn_clear_start->accessibleName(), QStringLiteral("Start Taste leeren"));

    // The names are texts as well and must follow the language; otherwise a screen reader would go
    // on speaking German in an English window.
    w().change_language(QStringLiteral("English"));
    EXPECT_EQ(w().e_h->accessibleName(), QStringLiteral("Hr"));
    EXPECT_EQ(w().e_stop->accessibleName(), QStringLiteral("Stop Key"));
    EXPECT_EQ(w().color_btns[4]->accessibleName(), QStringLiteral("Red"));
    EXPECT_EQ(w().btn_reset_stop->accessibleName(), QStringLiteral("Reset stop key"));
}

// One word for a screen reader, not nine letters.
TEST_F(WindowLayoutTest, LogoReadsAsOneAccessibleName) {
    // Qt owns the returned interface, so the test must not delete it. The null check after it has
    // to be fatal because the pointer is used right away.
    QAccessibleInterface* logo = QAccessible::queryAccessibleInterface(w().logo_frame);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->text(QAccessible::Name), QStringLiteral("Quarnello"));
    EXPECT_EQ(logo->role(), QAccessible::StaticText);
    EXPECT_EQ(logo->childCount(), 0) << "the letters are not read one by one";
    QAccessibleInterface* sidebar = QAccessible::queryAccessibleInterface(w().sidebar);
    ASSERT_NE(sidebar, nullptr);
    // indexOfChild gives -1 for an object that is not a child, so zero or more means that the logo
    // can still be reached from the sidebar.
    EXPECT_GE(sidebar->indexOfChild(logo), 0) << "the logo is still part of the sidebar";
}

TEST_F(WindowLayoutTest, OnlyKeyboardFocusMarksAControl) {
    const std::pair<const char*, QWidget*> clicked_controls[] = {
        {"navigation_button", w().btn_mh}, {"stop_button", w().btn_stop}, {"clear_button", w().btn_clear_start}};
    for (auto [rule, control] : clicked_controls) {
        QTest::mouseClick(control, Qt::LeftButton);
        // Makes sure that the click did give the focus; without it the comparison below would
        // match two pictures of an unfocused control and prove nothing.
        ASSERT_EQ(QApplication::focusWidget(), control) << rule;
        // Taken after the click, because clicking a navigation button also changes its fill. The
        // two pictures then differ in focus alone.
        const QImage focused = control->grab().toImage();
        w().setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(control->grab().toImage(), focused) << rule << ": a click leaves no focus cue";
    }

    w().setFocus(Qt::MouseFocusReason);
    // At this point Maus Holder is the selected mode, from the first click above, so this picture
    // shows btn_mc idle. The click further down selects it, which is why a new picture is taken
    // there instead of reusing this one.
    const QImage unfocused = w().btn_mc->grab().toImage();
    // Sent to the window, which has the focus, so that Tab moves on to the first control just as
    // it would for a user.
    QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w().btn_mc);
    EXPECT_NE(w().btn_mc->grab().toImage(), unfocused) << "Tab marks the control it reaches";
    QTest::mouseClick(w().btn_mc, Qt::LeftButton);
    // Once Tab has been used the style adds its own focus frame to the focused control; leave that out here.
    w().setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QImage clicked = w().btn_mc->grab().toImage();
    w().setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(w().btn_mc->grab().toImage(), clicked) << "a click on the marked control takes the underline away";
}

TEST_F(WindowLayoutTest, TabWalksTheControlsAndAClickOnTheBackgroundLeavesAKeyField) {
    EXPECT_EQ(QApplication::focusWidget(), window.get()) << "no control starts out focused";
    // The focus chain also holds widgets that Tab passes over, such as labels and frames, so the
    // loop walks on to the first one with a strong focus policy.
    QWidget* first = w().nextInFocusChain();
    while (first && first->focusPolicy() != Qt::StrongFocus) first = first->nextInFocusChain();
    EXPECT_EQ(first, w().btn_mc);

    w().e_start->setFocus();
    // A key field records keys, so Tab has to arrive as a key and not move the focus. That is why
    // the click on the background below matters as a way out.
    QTest::keyClick(w().e_start, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w().e_start) << "the key field takes Tab as a key";
    // A point near the lower right corner of the 850 by 550 window, where the click must land on
    // the background and hand the focus to the window.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(700, 530));
    EXPECT_EQ(QApplication::focusWidget(), window.get());
}

}  // namespace
}  // namespace qn::test
