/*
 * Holds a symbol button to the look and size of an ordinary push button, pixel by pixel. Both
 * kinds get the same text, font, look and size limits in one window, are put into the same state
 * one at a time, and their grabbed images are compared. A second test changes the font afterwards
 * and checks that the size hint follows.
 */
#include "ui/symbol_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>

#include "ui/neon_style.h"
#include "ui/theme.h"

namespace qn {
namespace {

// A symbol button and a plain button made alike, side by side in a window.
struct Pair {
    // Declared first because both buttons take its address as their parent; it also deletes them.
    QWidget window;
    QPushButton* plain = nullptr;
    SymbolButton* symbol = nullptr;

    explicit Pair(const QString& text)
        : plain(new QPushButton(text, &window)), symbol(new SymbolButton(text, &window)) {
        window.resize(200, 60);
        for (QPushButton* b : {plain, static_cast<QPushButton*>(symbol)}) {
            b->setFont(make_font({}, 14));
            b->setFocusPolicy(Qt::StrongFocus);
            set_look(b, {.fill = ENTRY_COLOR, .hover_fill = ENTRY_HOVER});
            b->setFixedWidth(30);
            b->setMinimumHeight(32);
        }
        // The buttons span x 10 to 39 and 100 to 129, so the pointer is over one at a time, and
        // the resting point at x 195 is outside both.
        plain->move(10, 10);
        symbol->move(100, 10);
        window.show();
        QApplication::processEvents();
    }
};

// One state to compare in: leave has to undo enter, or the state would leak into the next images.
struct State {
    const char* rule;
    std::function<void(QPushButton*)> enter;
    std::function<void(QPushButton*)> leave;
};

TEST(SymbolButton, DrawsAndMeasuresAsAPlainButtonInEveryState) {
    const State states[] = {
        {"idle", [](QPushButton*) {}, [](QPushButton*) {}},
        {"under_the_pointer", [](QPushButton* b) { QTest::mouseMove(b, QPoint(15, 16)); },
         [](QPushButton* b) { QTest::mouseMove(b->window(), QPoint(195, 55)); }},
        {"pressed", [](QPushButton* b) { b->setDown(true); }, [](QPushButton* b) { b->setDown(false); }},
        {"focus_from_a_click", [](QPushButton* b) { b->setFocus(Qt::MouseFocusReason); },
         [](QPushButton* b) { b->clearFocus(); }},
        {"focus_from_the_keyboard", [](QPushButton* b) { b->setFocus(Qt::TabFocusReason); },
         [](QPushButton* b) { b->clearFocus(); }},
    };
    for (const char* text : {"\U0001F5D1\uFE0F", "\U0001F504", "A"}) {
        Pair pair(QString::fromUtf8(text));
        EXPECT_EQ(pair.symbol->sizeHint(), pair.plain->sizeHint()) << text;
        EXPECT_EQ(pair.symbol->minimumSizeHint(), pair.plain->minimumSizeHint()) << text;
        // Twice over: the second time the kept text is drawn.
        for (int round = 0; round < 2; ++round) {
            for (const State& s : states) {
                auto grab = [&](QPushButton* b) {
                    s.enter(b);
                    QApplication::processEvents();
                    QImage image = b->grab().toImage();
                    // Left only after the image is taken. Each grab ends idle, so it does not
                    // matter which of the two arguments below is evaluated first.
                    s.leave(b);
                    return image;
                };
                EXPECT_EQ(grab(pair.symbol), grab(pair.plain)) << text << ": " << s.rule << ", round " << round;
            }
        }
    }
}

TEST(SymbolButton, SizeFollowsTheFont) {
    Pair small(QString::fromUtf8("\U0001F504"));
    // Asking for the hint before the font changes means that a size kept from this call would
    // differ from the plain button's at 28.
    const QSize before = small.symbol->sizeHint();
    for (QPushButton* b : {small.plain, static_cast<QPushButton*>(small.symbol)}) b->setFont(make_font({}, 28));
    EXPECT_EQ(small.symbol->sizeHint(), small.plain->sizeHint());
    EXPECT_NE(small.symbol->sizeHint(), before) << "a larger font, a larger button";
}

}  // namespace
}  // namespace qn
