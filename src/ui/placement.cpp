#include "ui/placement.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPointer>
#include <QWidget>

namespace qn {
namespace {

constexpr char PROP_WRAPPER[] = "qn_placement";

QLayout* wrapper_of(const QWidget* widget) {
    return qobject_cast<QLayout*>(widget->property(PROP_WRAPPER).value<QPointer<QObject>>().data());
}

QBoxLayout* wrap(QWidget* widget, Pad pad, Qt::Alignment align) {
    if (wrapper_of(widget) != nullptr) take_out(widget);
    auto* wrapper = new QHBoxLayout;
    wrapper->setContentsMargins(pad.left, pad.top, pad.right, pad.bottom);
    wrapper->setSpacing(0);
    wrapper->addWidget(widget, 0, align);
    widget->setProperty(PROP_WRAPPER, QVariant::fromValue(QPointer<QObject>(wrapper)));
    return wrapper;
}

// A widget never hidden shows with its window. Shown one by one while the window is being built, each would be
// polished and have its content laid out there and then, again after every widget placed inside it.
void show_placed(QWidget* widget) {
    if (widget->isHidden()) widget->show();
}

}  // namespace

void stack(QBoxLayout* box, QWidget* widget, Pad pad, int stretch, Qt::Alignment align) {
    box->addLayout(wrap(widget, pad, align), stretch);
    show_placed(widget);
}

void grid_place(QGridLayout* grid, QWidget* widget, int row, int column, Pad pad, Qt::Alignment align) {
    grid->addLayout(wrap(widget, pad, align), row, column);
    show_placed(widget);
}

void take_out(QWidget* widget) {
    if (QLayout* wrapper = wrapper_of(widget)) {
        if (auto* holder = qobject_cast<QLayout*>(wrapper->parent())) holder->removeItem(wrapper);
        wrapper->removeWidget(widget);
        delete wrapper;
        widget->setProperty(PROP_WRAPPER, QVariant());
    }
    widget->hide();
}

bool is_placed(const QWidget* widget) { return wrapper_of(widget) != nullptr && !widget->isHidden(); }

}  // namespace qn
