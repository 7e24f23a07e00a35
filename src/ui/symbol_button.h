#pragma once

#include <QPushButton>

namespace qn {

// A button whose text is a colour emoji. The toolkit decodes a colour glyph's picture again each time it measures
// or draws the text, and the window measures and draws its buttons many times while it is built; so the size and
// the drawn text are kept per text, font and state, shared by the buttons that show the same symbol. Drawn as a
// plain button would be, step by step, with only the text taken from the keep. A button without text (where the
// symbols are icons) is a plain button.
class SymbolButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qn
