#pragma once

#include <QLabel>
#include <QStringList>
#include <functional>

namespace qn {

// One line that shows a list as far as it fits in the label's width and then a mark for the rest, such as "+3".
// The whole list is the tooltip and the accessible description. The label takes the width it is given and asks
// for none, so a long list never pushes the widgets around it.
class FittedListLabel : public QLabel {
public:
    explicit FittedListLabel(QWidget* parent = nullptr);

    // `prefix` then `items` joined by ", ", or `prefix` then `empty_text` for no items; `more` gives the mark for
    // the count of items left out.
    void set_list(const QString& prefix, const QStringList& items, const QString& empty_text,
                  std::function<QString(int)> more);
    // The text with every item.
    const QString& full_text() const { return full_text_; }
    // How many items the label shows.
    int shown_count() const { return shown_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();

    QString prefix_;
    QStringList items_;
    QString empty_text_;
    std::function<QString(int)> more_;
    QString full_text_;
    int shown_ = 0;
};

}  // namespace qn
