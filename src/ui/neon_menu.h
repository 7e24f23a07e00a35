#pragma once

#include <QComboBox>

namespace qn {

// A drop-down menu that draws its own arrow: once a stylesheet colours the arrow part, the style draws none.
class NeonMenu : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qn
