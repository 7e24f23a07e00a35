#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "core/key_text.h"
#include "platform/fake/fake_platform.h"
#include "ui/fitted_list_label.h"
#include "ui/neon_style.h"
#include "ui/placement.h"
#include "ui/quarnello_neon.h"
#include "ui/theme.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qn::test {

// One-shot timers the window started through its `schedule`, kept in order instead of run.
struct ScheduledTimer {
    int ms;
    std::function<void()> fn;
};

// The real window with the fake backend; the toast's timers are recorded, not run.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeBackend fake = create_fake_backend();
        prepare(fake);
        synth = fake.synthesizer;
        listener = fake.listener;
        waiter = fake.waiter;
        window = std::make_unique<QuarnelloNeon>(std::move(fake.backend));
        window->schedule = [this](int ms, std::function<void()> fn) { timers.push_back({ms, std::move(fn)}); };
        window->show();
        QApplication::processEvents();
    }

    void TearDown() override { window.reset(); }
    // Sets up the fakes before the window is made from them.
    virtual void prepare(FakeBackend&) {}

    QuarnelloNeon& w() { return *window; }
    AppState& state() { return window->state(); }

    static QString fill(const QWidget* widget) { return look_of(widget).fill; }
    static QString text_color(const QWidget* widget) { return look_of(widget).text_color; }
    static QString border(const QWidget* widget) { return look_of(widget).border_color; }
    static int border_width(const QWidget* widget) { return look_of(widget).border_width; }

    // Runs posted tasks until `done` holds; gives up after a generous real-time bound so a fault fails, not hangs.
    static bool pump_until(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 5000) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Runs the next recorded timer and returns its delay.
    int fire_next_timer() {
        EXPECT_FALSE(timers.empty());
        if (timers.empty()) return -1;
        ScheduledTimer t = std::move(timers.front());
        timers.pop_front();
        t.fn();
        return t.ms;
    }

    void press_key(QWidget* field, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        if (key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Longsolidusoverlay) {
            // QTest has no text for dead keys; they type nothing by themselves.
            QKeyEvent press(QEvent::KeyPress, key, mods);
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, key, mods);
            QApplication::sendEvent(field, &release);
            return;
        }
        QTest::keyClick(field, key, mods);
    }
    void type_text(QWidget* field, const char* text) { QTest::keyClicks(field, QString::fromUtf8(text)); }

    QColor pixel_at_centre(QWidget* widget) {
        const QImage image = window->grab().toImage();
        const QPoint centre = widget->mapTo(window.get(), widget->rect().center());
        return image.pixelColor(centre);
    }

    FakeInputSynthesizer* synth = nullptr;
    FakeKeyListener* listener = nullptr;
    FakeWaiter* waiter = nullptr;
    std::unique_ptr<QuarnelloNeon> window;
    std::deque<ScheduledTimer> timers;
};

}  // namespace qn::test
