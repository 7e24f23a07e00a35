#pragma once

#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace qn {

// A text held apart from the widgets that show it: setting it updates every bound widget at once.
class TextVar {
public:
    explicit TextVar(QString initial = {}) : text_(std::move(initial)) {}

    const QString& get() const { return text_; }

    void set(const QString& text) {
        text_ = text;
        for (const auto& show : shows_) show(text_);
    }

    // `show` is called with the current text now and with every later one.
    void bind(std::function<void(const QString&)> show) {
        show(text_);
        shows_.push_back(std::move(show));
    }

private:
    QString text_;
    std::vector<std::function<void(const QString&)>> shows_;
};

}  // namespace qn
