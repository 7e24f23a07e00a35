/*
 * Spares a button repeated measuring and drawing of its text. sizeHint remembers sizes, and
 * paintEvent keeps the drawn label as a picture in QPixmapCache, while the bevel and focus frame
 * are drawn on top of or beneath it at each paint. Both keys build on size_key, so anything new
 * that alters the text's size or look must join a key.
 */
#include "ui/symbol_button.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "ui/neon_style.h"

namespace qn {
namespace {

// What besides the text and the font sets a button's size: its border and its padding.
QString size_key(const QPushButton* button) {
    // A centred "X" with border 2 gives "X", the font's key and "2C", split by newlines.
    const Look look = look_of(button);
    return button->text() + QChar(u'\n') + button->font().key() + QChar(u'\n') + QString::number(look.border_width) +
           (look.text_left ? u'L' : u'C');
}

}  // namespace

QSize SymbolButton::sizeHint() const {
    if (text().isEmpty()) return QPushButton::sizeHint();
    // Few symbols, fonts and borders: the keep stays small. UI thread only.
    static QHash<QString, QSize> known;
    const QString key = size_key(this);
    if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
    // Entries are never dropped, so a size once stored holds for every later button with the same
    // key.
    return *known.insert(key, QPushButton::sizeHint());
}

void SymbolButton::paintEvent(QPaintEvent* event) {
    // The keyboard's focus cue underlines the text, which the style draws with a font of its own: drawn as it is.
    if (text().isEmpty() || (hasFocus() && property("qn_key_focus").toBool())) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const qreal ratio = devicePixelRatioF();
    // The state is part of the key, so hovered, pressed and disabled labels each get their own
    // picture.
    const QString key = QStringLiteral("qn_symbol\n%1\n%2\n%3x%4@%5\n%6\n%7")
                            .arg(size_key(this), palette().color(QPalette::ButtonText).name(QColor::HexArgb))
                            .arg(label.rect.width())
                            .arg(label.rect.height())
                            .arg(ratio)
                            .arg(static_cast<int>(label.state))
                            .arg(styleSheet().isEmpty());
    QPixmap text_picture;
    if (!QPixmapCache::find(key, &text_picture)) {
        // Sized in device pixels: a 20 by 16 label at ratio 1.5 gets 30 by 24, and the ratio set
        // next lets it be drawn in logical units.
        text_picture = QPixmap((QSizeF(label.rect.size()) * ratio).toSize());
        text_picture.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined; transparent lets the bevel show through.
        text_picture.fill(Qt::transparent);
        QPainter text_painter(&text_picture);
        text_painter.setFont(font());
        QStyleOptionButton at_origin = label;
        // The picture has its own origin; with the button's offset kept, the text would be shifted
        // and cut off.
        at_origin.rect.moveTopLeft({0, 0});
        style()->drawControl(QStyle::CE_PushButtonLabel, &at_origin, &text_painter, this);
        // The painter must let go of the pixmap before it is cached.
        text_painter.end();
        QPixmapCache::insert(key, text_picture);
    }
    painter.drawPixmap(label.rect.topLeft(), text_picture);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the common base part, such as state and palette; the rect is replaced next.
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace qn
