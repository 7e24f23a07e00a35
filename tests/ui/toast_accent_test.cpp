/*
 * Drives the fixture's window through its toast, its accent colours and its pointer feedback, and
 * checks what the widgets show. Three toast tests use the recorded timers: show_toast queues a
 * step, and a call of fire_next_timer runs one step, which may queue the next, so no real time
 * passes. The two others build a window of their own to reach the default scheduler. Colours are
 * read through helpers such as fill, border and text_color, or from the pixels of a grabbed image
 * where the painted result counts. Hover comes as sent events or as simulated mouse moves.
 */
#include <QTimer>
#include <algorithm>

#include "window_fixture.h"

namespace qn::test {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// Toast

TEST_F(WindowTest, ToastSlidesUpRestsAndSlidesDownOnItsTimers) {
    // No step has run when this call returns: the frame is already visible at its starting place
    // below, and the first step only waits in `timers`.
    w().show_toast(QStringLiteral("Fehler: 'F7' ist hier schon die STOPP-Taste!"));
    EXPECT_TRUE(w().toast_active);
    EXPECT_TRUE(w().toast_frame->isVisible());
    EXPECT_EQ(w().toast_frame->pos(), QPoint(20, 600));

    // The course: each step's delay and the position it leaves, as the steps start one another.
    std::vector<std::pair<int, int>> course;  // (delay of the timer that ran, y afterwards)
    // A step queues its successor while it runs, so the list is empty only when the whole course
    // is over. A hidden toast is noted as y -1, which no visible position of the course uses.
    while (!timers.empty()) {
        const int delay = fire_next_timer();
        course.emplace_back(delay, w().toast_frame->isVisible() ? w().toast_frame->y() : -1);
        // The expected course has 50 steps. A limit of 200 lets a moderately wrong course run out
        // and be compared below, while one that keeps queuing itself still stops.
        ASSERT_LT(course.size(), 200u) << "the course must end";
    }

    // The moves are 5 pixels every 10 ms: one step at 600, 23 from 595 to 485, one without
    // movement, the rest, 23 from 485 to 595 and the hiding step, so 1 + 23 + 1 + 1 + 23 + 1 = 50.
    std::vector<std::pair<int, int>> expected;
    expected.emplace_back(10, 600);  // slide_up(600) places it at 600 again
    for (int y = 595; y >= 485; y -= 5) expected.emplace_back(10, y);
    expected.emplace_back(10, 485);    // slide_up(480): no move, the rest begins
    // The position is the one after the timer ran. The toast therefore rests at 485 for 3500 ms,
    // and 480 is already the first position of the way out.
    expected.emplace_back(3500, 480);  // slide_down(480) moves up to 480
    for (int y = 485; y <= 595; y += 5) expected.emplace_back(10, y);
    expected.emplace_back(10, -1);  // slide_down(600) hides it
    EXPECT_EQ(course, expected);

    // 49 steps of 10 ms and one rest give 490 + 3500 = 3990.
    int total = 0;
    for (auto [delay, y] : course) total += delay;
    EXPECT_EQ(total, 3990) << "nominal length of the course";
    EXPECT_FALSE(w().toast_active);
    EXPECT_EQ(w().toast_frame->x(), 20);
    EXPECT_EQ(w().toast_label->text(), QStringLiteral("Fehler: 'F7' ist hier schon die STOPP-Taste!"))
        << "the label keeps the last message";
}

TEST_F(WindowTest, ToastTakesANewMessageAfterTheLastOneIsHidden) {
    w().show_toast(QStringLiteral("first"));
    while (!timers.empty()) fire_next_timer();
    EXPECT_FALSE(w().toast_active);
    w().show_toast(QStringLiteral("third"));
    EXPECT_TRUE(w().toast_active);
    EXPECT_EQ(w().toast_label->text(), QStringLiteral("third"));
    EXPECT_EQ(w().toast_frame->pos(), QPoint(20, 600)) << "from below the window again";
}

TEST_F(WindowTest, ToastIsRaisedAboveTheWindowAndKeepsItsSizeForLongText) {
    // The text has 8 + 8 * 24 = 200 characters, enough to push a label that grows with its text
    // past the frame.
    w().show_toast(QStringLiteral("Fehler: ") + QStringLiteral("eine sehr lange Meldung ").repeated(8));
    // Qt keeps sibling widgets in stacking order, and raise() moves one to the end of the list, so
    // the last child is painted on top.
    EXPECT_EQ(w().children().last(), w().toast_frame) << "raised above its siblings";
    EXPECT_EQ(w().toast_frame->size(), QSize(500, 50));
    EXPECT_LE(w().toast_label->width(), 480);
}

TEST_F(WindowTest, RealTimersRunTheCourseWithoutBlocking) {
    // The default scheduler, not the recording one: the toast must come and go on the event loop.
    FakeBackend fake = create_fake_backend();
    // The fixture's window records its timers, so a second window is made here. `fake` is declared
    // first and is therefore destroyed after the window that took its backend.
    QuarnelloNeon own(std::move(fake.backend));
    int calls = 0;
    std::vector<int> delays;
    // The default scheduler is copied before the member is replaced. A wrapper that called
    // own.schedule would call itself without end.
    const auto real = own.schedule;
    own.schedule = [&](int ms, std::function<void()> fn) {
        ++calls;
        delays.push_back(ms);
        // A delay of 0 cannot mix up the steps, because a step queues the next one only when it
        // runs. The asked delay is already noted for the counts below.
        real(0, std::move(fn));  // same event-loop timers, without the waits
    };
    own.show_toast(QStringLiteral("x"));
    EXPECT_TRUE(pump_until([&] { return !own.toast_active; }));
    // The same 50 steps as in the recorded course, one of them the 3500 ms rest.
    EXPECT_EQ(calls, 50);
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 3500), 1);
}

// A coarse Qt timer may be off by about 5 %, which for 3500 ms is up to 175 ms too early. The test
// asks the timer for its type, so it need not wait.
TEST_F(WindowTest, ToastTimersArePreciseSoTheRestIsNotCutShort) {
    FakeBackend fake = create_fake_backend();
    QuarnelloNeon own(std::move(fake.backend));
    bool fired = false;
    own.schedule(3500, [&] { fired = true; });
    // This local list hides the fixture's member of the same name. findChildren finds only timers
    // below the window in the object tree, so a timer without that parent fails the check.
    const QList<QTimer*> timers = own.findChildren<QTimer*>();
    const auto rest = std::find_if(timers.begin(), timers.end(), [](QTimer* t) { return t->interval() == 3500; });
    ASSERT_NE(rest, timers.end()) << "the rest runs on a timer of the window";
    EXPECT_EQ((*rest)->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE((*rest)->isSingleShot());
    EXPECT_TRUE((*rest)->isActive());
    EXPECT_FALSE(fired);
}

// ---------------------------------------------------------------------------------------------------------------
// Accent colour

TEST_F(WindowTest, ChoosingAColourRecoloursWhatFollowsTheAccent) {
    // Index 4 is the swatch of #FF0033; the click takes the same path as a user's.
    QTest::mouseClick(w().color_btns[4], Qt::LeftButton);
    const QString red = QStringLiteral("#FF0033");
    EXPECT_EQ(w().accent_color, red);

    EXPECT_EQ(fill(w().btn_start), red);
    EXPECT_EQ(look_of(w().slider).handle_color, red);
    EXPECT_EQ(look_of(w().slider).progress_color, red);
    for (QWidget* framed : w().border_frames) EXPECT_EQ(border(framed), red) << framed->objectName().toStdString();
    // Red text on the dark fills is lightened just enough to read.
    const QString red_text = accent_text(red).on_dark;
    // If both colours were equal, the loop below could not tell lightened text from the raw
    // accent.
    EXPECT_NE(red_text, red);
    for (QWidget* t : std::initializer_list<QWidget*>{w().key_target_entry, w().e_start, w().e_stop, w().key_holder_lbl,
                                                      w().key_holder_btn}) {
        EXPECT_EQ(text_color(t), red_text) << t->objectName().toStdString();
    }
    // By the usual contrast formula black on #FF0033 gives about 5.3:1 and white about 4.0:1.
    EXPECT_EQ(text_color(w().btn_start), QStringLiteral("#000000")) << "black reads better on red";
    EXPECT_EQ(border(w().key_holder_btn), red);
    EXPECT_EQ(fill(w().btn_mc), red) << "the selected navigation button";

    // These keep the accent they were made with.
    for (QWidget* kept : std::initializer_list<QWidget*>{w().key_target_entry, w().e_start, w().e_stop}) {
        // #002385 is the accent the window starts with, so these borders show that the change
        // passed them by.
        EXPECT_EQ(border(kept), QStringLiteral("#002385")) << kept->objectName().toStdString();
    }
    for (QWidget* digits : std::initializer_list<QWidget*>{w().e_h, w().e_m, w().e_s, w().e_ms}) {
        EXPECT_EQ(text_color(digits), accent_text(QStringLiteral("#002385")).on_dark)
            << digits->objectName().toStdString();
    }
    EXPECT_EQ(text_color(w().logo_labels[0]), QStringLiteral("#00e1ff")) << "the logo keeps its colours";

    EXPECT_EQ(border_width(w().color_btns[0]), 0);
    EXPECT_EQ(border_width(w().color_btns[4]), 2);
    EXPECT_EQ(border(w().color_btns[4]), QStringLiteral("#FFFFFF"));

    // The point lies 6 pixels from the left edge at half height, where the fill shows and not the
    // centred letters.
    const QPoint start = w().btn_start->mapTo(window.get(), QPoint(6, w().btn_start->height() / 2));
    EXPECT_EQ(w().grab().toImage().pixelColor(start), QColor(red)) << "rendered";
}

TEST_F(WindowTest, ChoosingAColourStopsARunningActionAndNotAnIdleStatus) {
    QTest::mouseClick(w().color_btns[1], Qt::LeftButton);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Bereit")) << "idle: the status line stays";

    QTest::mouseClick(w().btn_start, Qt::LeftButton);
    EXPECT_EQ(text_color(w().status_lbl), QStringLiteral("#00E1FF"));
    // Choosing the accent already in use still counts as a choice: the run ends although no colour
    // changes.
    QTest::mouseClick(w().color_btns[1], Qt::LeftButton);  // the current colour again
    EXPECT_FALSE(state().clicking);
    EXPECT_EQ(w().status_lbl->text(), QStringLiteral("Status: Gestoppt"));
    EXPECT_EQ(text_color(w().status_lbl), QStringLiteral("#FF0044"));
    EXPECT_EQ(fill(w().btn_start), QStringLiteral("#00E1FF"));
}

// ---------------------------------------------------------------------------------------------------------------
// Pointer feedback

void send(QWidget* target, QEvent::Type type) {
    // Qt hands an Enter event to its handler as a QEnterEvent with positions, so a plain QEvent
    // would not do here. Leave carries no data. sendEvent returns after delivery, so both events
    // can live on the stack.
    if (type == QEvent::Enter) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(target, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(target, &leave);
    }
}

TEST_F(WindowTest, SwatchHoverMarksOnlyColoursThatAreNotTheAccent) {
    // Swatch 0 is the starting accent and has its white border before the pointer comes.
    QPushButton* chosen = w().color_btns[0];
    QPushButton* other = w().color_btns[3];
    send(chosen, QEvent::Enter);
    EXPECT_EQ(border(chosen), QStringLiteral("#FFFFFF"));
    send(chosen, QEvent::Leave);
    EXPECT_EQ(border_width(chosen), 2);
    EXPECT_EQ(border(chosen), QStringLiteral("#FFFFFF"));

    send(other, QEvent::Enter);
    EXPECT_EQ(border_width(other), 2);
    EXPECT_EQ(border(other), QStringLiteral("#555555"));
    send(other, QEvent::Leave);
    EXPECT_EQ(border_width(other), 0);

    // The click falls between enter and leave, so the leave must go by the accent of that moment.
    // Going back to the look from before the hover would drop the new border.
    send(other, QEvent::Enter);
    QTest::mouseClick(other, Qt::LeftButton);
    send(other, QEvent::Leave);
    EXPECT_EQ(border_width(other), 2);
    EXPECT_EQ(border(other), QStringLiteral("#FFFFFF")) << "chosen while pointed at, it stays white";
    EXPECT_EQ(border_width(chosen), 0) << "the swatch chosen before loses its border";
}

TEST_F(WindowTest, NavigationHoverLightsIdleButtonsOnly) {
    // The window starts with btn_mc selected, so btn_mh is idle. Its hover text is the lightened
    // accent, since #002385 itself is too dark to read on a dark ground.
    send(w().btn_mh, QEvent::Enter);
    EXPECT_EQ(text_color(w().btn_mh), accent_text(QStringLiteral("#002385")).on_dark);
    send(w().btn_mh, QEvent::Leave);
    EXPECT_EQ(text_color(w().btn_mh), QString::fromLatin1(TEXT_SUB));

    send(w().btn_mc, QEvent::Enter);
    EXPECT_EQ(text_color(w().btn_mc), QStringLiteral("#FFFFFF")) << "the selected button keeps its white text";
    send(w().btn_mc, QEvent::Leave);
    EXPECT_EQ(text_color(w().btn_mc), QStringLiteral("#FFFFFF"));

    w().set_color(w().neon_colors[5], w().color_btns[5]);
    send(w().btn_kc, QEvent::Enter);
    EXPECT_EQ(text_color(w().btn_kc), QStringLiteral("#00F70C")) << "the current accent";
    // This selects the button while the pointer is on it; the leave that follows must not give it
    // the TEXT_SUB colour of an idle button.
    QTest::mouseClick(w().btn_kc, Qt::LeftButton);
    send(w().btn_kc, QEvent::Leave);
    EXPECT_EQ(fill(w().btn_kc), QStringLiteral("#00F70C"));
    EXPECT_EQ(text_color(w().btn_kc), QStringLiteral("#000000")) << "black reads better on green";
}

TEST_F(WindowTest, MenuUnderThePointerShowsItsHoverColourArrowPartIncluded) {
    const std::pair<const char*, QComboBox*> menus[] = {{"language_menu", w().lang_menu},
                                                        {"mouse_menu", w().mouse_dropdown}};
    for (auto [rule, menu] : menus) {
        // `menu = menu` makes a real variable of the structured binding, which a lambda cannot
        // capture by its plain name before C++20.
        auto colour_at = [menu = menu](QPoint p) { return menu->grab().toImage().pixelColor(p); };
        // One sample near the top edge, above the letters, and one 4 pixels from the right edge,
        // in the part with the arrow.
        const QPoint body(menu->width() / 2, 3);
        const QPoint arrow_part(menu->width() - 4, menu->height() / 2);
        // Parks the pointer away from the menus, so the first readings show the colour without
        // hover.
        QTest::mouseMove(window.get(), QPoint(700, 530));
        EXPECT_EQ(colour_at(body), QColor(ENTRY_COLOR)) << rule;
        EXPECT_EQ(colour_at(arrow_part), QColor(ENTRY_COLOR)) << rule;

        QTest::mouseMove(menu, QPoint(menu->width() / 3, menu->height() / 2));
        EXPECT_EQ(colour_at(body), QColor(ENTRY_HOVER)) << rule;
        EXPECT_EQ(colour_at(arrow_part), QColor(ENTRY_HOVER)) << rule << ": no darker box round the arrow";
    }
}

TEST_F(WindowTest, NavigationButtonUnderThePointerStaysReadable) {
    struct Row {
        const char* rule;
        QPushButton* button;
        const char* fill;  // what shows under the pointer
    };
    w().set_color(w().neon_colors[4], w().color_btns[4]);
    // btn_mc was selected until this call, which gives the last row a button that has lost its
    // selection.
    w().switch_tab(Mode::mouse_holder);
    const Row rows[] = {{"selected_keeps_its_accent_under_black_text", w().btn_mh, "#FF0033"},
                        {"idle_shows_the_hover_colour", w().btn_kc, "#15151A"},
                        {"deselected_shows_the_hover_colour_again", w().btn_mc, "#15151A"}};
    for (const Row& row : rows) {
        QTest::mouseMove(row.button, QPoint(row.button->width() - 8, row.button->height() / 2));
        // The sample lies 8 pixels below the top edge, above the line of the letters, so it hits
        // the fill.
        const QPoint inside = row.button->mapTo(window.get(), QPoint(row.button->width() - 8, 8));
        EXPECT_EQ(w().grab().toImage().pixelColor(inside), QColor(row.fill)) << row.rule;
    }
}

TEST_F(WindowTest, EntryHoverChangesFillWhateverTheFocus) {
    for (QLineEdit* entry : {w().e_ms, w().e_s, w().e_m, w().e_h, w().key_target_entry, w().e_start, w().e_stop}) {
        // The field takes the focus first, so a look that put focus before hover would fail here.
        entry->setFocus();
        send(entry, QEvent::Enter);
        EXPECT_EQ(fill(entry), QString::fromLatin1(ENTRY_HOVER)) << entry->objectName().toStdString();
        send(entry, QEvent::Leave);
        EXPECT_EQ(fill(entry), QString::fromLatin1(ENTRY_COLOR)) << entry->objectName().toStdString();
    }
    // An enter event leaves the plain fill of START alone, so the starting accent is still read.
    send(w().btn_start, QEvent::Enter);
    EXPECT_EQ(fill(w().btn_start), QStringLiteral("#002385")) << "START has only its stylesheet hover";
}

}  // namespace
}  // namespace qn::test
