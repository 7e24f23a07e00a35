#pragma once

#include <QString>

class QWidget;

namespace qn {

// Makes `widget` one piece of text for screen readers: the name `name`, with its child widgets hidden from
// them. The logo is nine labels, one a letter, and would otherwise be read out letter by letter.
void make_accessible_leaf(QWidget* widget, const QString& name);

}  // namespace qn
