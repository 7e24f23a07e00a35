/*
 * Fits a list into one line by measuring ever shorter texts: set_list() stores the parts and the
 * full text, and refit() chooses what to show, again at each resize.
 */
#include "ui/fitted_list_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace qn {

FittedListLabel::FittedListLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void FittedListLabel::set_list(const QString& prefix, const QStringList& items, const QString& empty_text,
                               std::function<QString(int)> more) {
    prefix_ = prefix;
    items_ = items;
    empty_text_ = empty_text;
    more_ = std::move(more);
    full_text_ = prefix_ + (items_.isEmpty() ? empty_text_ : items_.join(QStringLiteral(", ")));
    setToolTip(full_text_);
    setAccessibleDescription(full_text_);
    refit();
}

void FittedListLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void FittedListLabel::refit() {
    const int room = contentsRect().width();
    const QFontMetrics metrics(font());
    const int count = static_cast<int>(items_.size());
    // The most items that fit with the mark for the rest; the first item alone still leaves room for the mark.
    QString text = full_text_;
    shown_ = count;
    // An empty list keeps its full text however narrow the label is, so more_ is called only when
    // a list with items overflows.
    if (count > 0 && metrics.horizontalAdvance(text) > room) {
        // With five items the tries show 4, 3, 2, then 1, and more_ gets 1, 2, 3, then 4.
        for (shown_ = count - 1; shown_ > 0; --shown_) {
            text =
                prefix_ + items_.mid(0, shown_).join(QStringLiteral(", ")) + QLatin1Char(' ') + more_(count - shown_);
            if (metrics.horizontalAdvance(text) <= room) break;
        }
        // Not even one item fits beside the mark, so the mark alone stands for the whole count,
        // without a further width check.
        if (shown_ == 0) text = prefix_ + more_(count);
    }
    setText(text);
}

}  // namespace qn
