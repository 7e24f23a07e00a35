// The program's first frame without widgets: one 850×550 window that paints, in a single paintEvent with a plain
// QPainter, every text of the program's first view (German, Mouse Clicker, F6 and F7) in the program's own fonts,
// made by the program's make_font(), at about the places the window puts them, over the program's fills. No
// style sheets, no layouts, no child widgets. What the design's fonts and texts cost any window that shows them:
// the start-up benchmark sets it beside the program and the empty window.
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "app/font_preload.h"
#include "ui/theme.h"

namespace {

using qn::make_font;

// Kept as text because a Box takes its colours as character pointers; accent_text() takes the same
// string.
constexpr char ACCENT[] = "#002385";

// One string to draw: rect is in window coordinates and flags is the alignment handed to
// drawText().
struct Text {
    QRect rect;
    int flags;
    QString text;
    QFont font;
    QColor color;
};

// One rounded rectangle; rect is its outer edge, with the border painted inside it. The colours
// are pointers that the box does not own, so they must outlive the window. border_color is read
// only when border is above 0 and may otherwise be nullptr.
struct Box {
    QRectF rect;
    const char* fill;  // nullptr: none
    int border;
    const char* border_color;
    qreal radius;
};

// The constructor fills two display lists once, and paintEvent() only reads them, so a repaint
// makes no fonts and works out no places. Position in a list is the paint order.
class TextWindow : public QWidget {
public:
    TextWindow() {
        setWindowTitle(QStringLiteral(QN_TEXT_WINDOW_TITLE));
        setFixedSize(850, 550);
        // Qt no longer clears the background before a paint event, so paintEvent() has to cover
        // every pixel itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowOpacity(0.9);

        const QFont logo = make_font(QString::fromLatin1(qn::FONT_LOGO), 32);
        const QFont nav = make_font(QString::fromLatin1(qn::FONT_BODY), 15, true);
        const QFont menu = make_font(QString::fromLatin1(qn::FONT_BODY), 13, true);
        const QFont caption = make_font(QString::fromLatin1(qn::FONT_BODY), 12);
        const QFont key_caption = make_font(QString::fromLatin1(qn::FONT_BODY), 13);
        const QFont time_entry = make_font(QString::fromLatin1(qn::FONT_CODE), 15);
        const QFont key_entry = make_font(QString::fromLatin1(qn::FONT_CODE), 16);
        const QFont symbol = make_font(QString(), 14);
        const QFont big = make_font(QString::fromLatin1(qn::FONT_HEADING), 18);
        constexpr int LEFT = Qt::AlignLeft | Qt::AlignVCenter;
        constexpr int CENTRE = Qt::AlignCenter;
        // on_fill goes on texts over a box filled with the accent (the first navigation row,
        // START), on_dark on the values inside the entry boxes.
        const qn::AccentText accent_text = qn::accent_text(QString::fromLatin1(ACCENT));
        const QColor on_dark(accent_text.on_dark);
        const QColor sub{QLatin1String(qn::TEXT_SUB)};
        const QColor main{QLatin1String(qn::TEXT_MAIN)};

        // One left edge for each of the nine letters, which are separate texts because each has
        // its own colour. The rectangles are 21 wide and may overlap, as at 119 and 127; left
        // alignment keeps each letter at its own edge. Another word needs a new table and new loop
        // bounds.
        const int logo_x[] = {23, 44, 61, 76, 87, 104, 119, 127, 135};
        const QString letters = QStringLiteral("Quarnello");
        for (int i = 0; i < 9; ++i) {
            texts_.push_back(
                {QRect(logo_x[i], 33, 21, 37), LEFT, letters.mid(i, 1), logo, QColor(qn::logo_color(i, 9))});
        }
        const char* const nav_texts[] = {"Maus Klicker", "Maus Holder", "Key Clicker", "Key Holder"};
        // Rows start at y 115, 165, 215 and 265. Row 0 lies on the accent box at (18, 115), hence
        // its different colour.
        for (int i = 0; i < 4; ++i) {
            texts_.push_back({QRect(32, 115 + 50 * i, 170, 40), LEFT, QString::fromLatin1(nav_texts[i]), nav,
                              i == 0 ? QColor(accent_text.on_fill) : sub});
        }
        texts_.push_back({QRect(23, 437, 79, 15), LEFT, QStringLiteral("Design Farbe"),
                          make_font(QString::fromLatin1(qn::FONT_HEADING), 12), sub});
        texts_.push_back({QRect(33, 499, 138, 28), LEFT, QStringLiteral("Deutsch"), menu, main});

        texts_.push_back({QRect(230, 30, 169, 32), LEFT, QStringLiteral("Maus Klicker"),
                          make_font(QString::fromLatin1(qn::FONT_HEADING), 26), main});
        texts_.push_back({QRect(247, 104, 67, 20), LEFT, QStringLiteral("Intervall"),
                          make_font(QString::fromLatin1(qn::FONT_HEADING), 16), main});
        const char* const units[] = {"Std", "Min", "Sek", "Ms"};
        const char* const values[] = {"0", "0", "0", "100"};
        // Columns start at x 503, 583, 663 and 743; the last ends at 803, level with the right
        // edge of the menu box in the card below.
        for (int i = 0; i < 4; ++i) {
            const int x = 503 + 80 * i;
            texts_.push_back({QRect(x, 94, 60, 17), LEFT, QString::fromLatin1(units[i]), caption, sub});
            texts_.push_back({QRect(x, 113, 60, 21), CENTRE, QString::fromLatin1(values[i]), time_entry, on_dark});
            // Added after its text yet painted beneath it, since all boxes are drawn before any
            // text. The card behind it goes in at the front of the list later on, so it does not
            // cover this box.
            boxes_.push_back({QRectF(x, 113, 60, 21), qn::ENTRY_COLOR, 2, ACCENT, 6});
        }
        texts_.push_back({QRect(257, 175, 520, 28), LEFT, QStringLiteral("Links"), menu, main});

        const char* const key_captions[] = {"Start Taste", "Stopp Taste"};
        const char* const keys[] = {"F6", "F7"};
        // The groups start at x 247 and 540. In the first, the key box ends at 440 and the two
        // buttons span 445 to 475 and 480 to 510; the second group ends at 803.
        for (int i = 0; i < 2; ++i) {
            const int x = 247 + 293 * i;
            texts_.push_back({QRect(x, 247, 80, 18), LEFT, QString::fromLatin1(key_captions[i]), key_caption, sub});
            texts_.push_back({QRect(x, 270, 193, 32), CENTRE, QString::fromLatin1(keys[i]), key_entry, on_dark});
            boxes_.push_back({QRectF(x, 270, 193, 32), qn::ENTRY_COLOR, 2, ACCENT, 6});
            // U+FE0F asks for the emoji form, as this character's default is the text form; the
            // next symbol is an emoji by default and needs no selector.
            texts_.push_back(
                {QRect(x + 198, 270, 30, 32), CENTRE, QString::fromUtf8("\U0001F5D1\uFE0F"), symbol, main});
            texts_.push_back({QRect(x + 233, 270, 30, 32), CENTRE, QString::fromUtf8("\U0001F504"), symbol, main});
            boxes_.push_back({QRectF(x + 198, 270, 30, 32), qn::ENTRY_COLOR, 0, nullptr, 6});
            boxes_.push_back({QRectF(x + 233, 270, 30, 32), qn::ENTRY_COLOR, 0, nullptr, 6});
        }
        texts_.push_back({QRect(230, 337, 285, 50), CENTRE, QStringLiteral("START"), big, QColor(accent_text.on_fill)});
        texts_.push_back(
            {QRect(535, 337, 285, 50), CENTRE, QStringLiteral("STOPP"), big, QColor(QLatin1String(qn::ALERT_COLOR))});
        // Centred on x 525, the middle of the cards, which run from 230 to 820.
        texts_.push_back({QRect(469, 407, 112, 17), CENTRE, QStringLiteral("Status: Bereit"),
                          make_font(QString::fromLatin1(qn::FONT_CODE), 16, true), sub});

        // Drawn before the texts, in this order.
        boxes_.insert(boxes_.begin(), {
                                          {QRectF(0, 0, 220, 550), qn::SIDEBAR_COLOR, 3, ACCENT, 0},
                                          {QRectF(18, 115, 184, 40), ACCENT, 0, nullptr, 6},
                                          {QRectF(23, 499, 174, 28), qn::ENTRY_COLOR, 0, nullptr, 6},
                                          {QRectF(230, 87, 590, 54), qn::CARD_COLOR, 2, ACCENT, 10},
                                          {QRectF(230, 156, 590, 67), qn::CARD_COLOR, 2, ACCENT, 10},
                                          {QRectF(247, 175, 556, 28), qn::ENTRY_COLOR, 0, nullptr, 6},
                                          {QRectF(230, 238, 590, 74), qn::CARD_COLOR, 2, ACCENT, 10},
                                          {QRectF(230, 337, 285, 50), ACCENT, 0, nullptr, 8},
                                          {QRectF(535, 337, 285, 50), nullptr, 3, qn::ALERT_COLOR, 8},
                                      });
        // Appended after the insertion above, so the swatches land on top of the sidebar. Radius
        // 11 on a 22 pixel square gives a circle; only the first has a ring.
        for (int i = 0; i < 6; ++i) {
            boxes_.push_back({QRectF(27 + 29 * i, 457, 22, 22), qn::NEON_COLORS[static_cast<std::size_t>(i)],
                              i == 0 ? 2 : 0, qn::HIGHLIGHT_COLOR, 11});
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(QLatin1String(qn::BG_COLOR)));
        painter.setRenderHint(QPainter::Antialiasing);
        for (const Box& b : boxes_) {
            // QPainter centres a pen on the outline, so moving it in by half the border keeps the
            // stroke within rect. A border of 2 on a box from x 503 to 563 puts the outline at 504
            // and 562.
            const qreal inset = b.border / 2.0;
            const QRectF r = b.rect.adjusted(inset, inset, -inset, -inset);
            // Without a border the pen must be NoPen: Qt draws a pen of width 0 as a one pixel
            // line.
            painter.setPen(b.border > 0 ? QPen(QColor(QLatin1String(b.border_color)), b.border) : QPen(Qt::NoPen));
            painter.setBrush(b.fill != nullptr ? QBrush(QColor(QLatin1String(b.fill))) : QBrush(Qt::NoBrush));
            painter.drawRoundedRect(r, b.radius, b.radius);
        }
        // The two menus' arrows.
        painter.setPen(QPen(QColor(QLatin1String(qn::TEXT_SUB)), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The last box leaves its fill brush set, and drawPath() would fill the open chevron with
        // it.
        painter.setBrush(Qt::NoBrush);
        // Each centre is 13 pixels from its menu box's right edge and at half its height: 499 + 14
        // = 513, 175 + 14 = 189.
        for (const QPointF c : {QPointF(184, 513), QPointF(790, 189)}) {
            QPainterPath chevron;
            chevron.moveTo(c.x() - 4.5, c.y() - 2.5);
            chevron.lineTo(c.x(), c.y() + 2.5);
            chevron.lineTo(c.x() + 4.5, c.y() - 2.5);
            painter.drawPath(chevron);
        }
        for (const Text& t : texts_) {
            painter.setFont(t.font);
            painter.setPen(t.color);
            painter.drawText(t.rect, t.flags, t.text);
        }
    }

private:
    std::vector<Box> boxes_;
    std::vector<Text> texts_;
};

}  // namespace

int main(int argc, char** argv) {
    // As the program starts: fontconfig read and the design's families looked up on a thread while the toolkit
    // connects, then the dark appearance with the font stand-ins.
    qn::FontPreload fonts(qn::families_the_window_asks());
    QApplication app(argc, argv);
    // The lookup has to be finished before its families are read, and both steps come before the
    // window, whose constructor already makes its fonts.
    fonts.wait();
    qn::know_font_families(fonts.families());
    qn::apply_dark_appearance();
    TextWindow window;
    window.show();
    return QApplication::exec();
}
