/*
 * Lets the base class paint the combo box first, then strokes a chevron on top, centred in the
 * arrow area that the style reports.
 */
#include "ui/neon_menu.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "ui/theme.h"

namespace qn {

void NeonMenu::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRectF arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    const QPointF c = arrow.center();
    constexpr qreal HALF_WIDTH = 4.5;
    constexpr qreal HALF_HEIGHT = 2.5;
    QPainterPath chevron;
    // y grows downwards, so the tip points down: a centre of (100, 15) gives (95.5, 12.5), (100,
    // 17.5) and (104.5, 12.5).
    chevron.moveTo(c.x() - HALF_WIDTH, c.y() - HALF_HEIGHT);
    chevron.lineTo(c.x(), c.y() + HALF_HEIGHT);
    chevron.lineTo(c.x() + HALF_WIDTH, c.y() - HALF_HEIGHT);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(underMouse() ? TEXT_MAIN : TEXT_SUB), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

}  // namespace qn
