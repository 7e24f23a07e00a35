// A plain window that writes every press and release it receives on stdout, one line each:
//   ready | button-press N | button-release N | key-press QT_KEY TEXT | key-release QT_KEY TEXT
// Written once the window has both the pointer and the keyboard focus, so a test knows input can land.
// With --times, each press and release line ends in " @MICROSECONDS" of the steady clock at its arrival; with
// --stamps, in " =MILLISECONDS", the time the compositor put on the event. With --tiled it is an ordinary window
// that the compositor places, not one over the whole output; with --maximized an ordinary window as large as the
// output allows (the desktop's panels stay in sight), which windows opened later cover.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

bool with_times = false;
bool with_stamps = false;
bool tiled = false;
bool maximized = false;

void end_line(const QInputEvent* event) {
    if (with_stamps) std::printf(" =%lu", static_cast<unsigned long>(event->timestamp()));
    if (with_times) {
        using namespace std::chrono;
        std::printf(" @%lld", static_cast<long long>(
                                  duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()));
    }
    std::printf("\n");
    std::fflush(stdout);
}

class Probe : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override { report("key-press", event); }
    void keyReleaseEvent(QKeyEvent* event) override { report("key-release", event); }
    void mousePressEvent(QMouseEvent* event) override { report("button-press", event); }
    // A double click's second press comes as the double click alone, which QWidget hands to mousePressEvent.
    void mouseReleaseEvent(QMouseEvent* event) override { report("button-release", event); }
    void enterEvent(QEnterEvent*) override {
        entered_ = true;
        maybe_ready();
    }
    void focusInEvent(QFocusEvent*) override {
        focused_ = true;
        maybe_ready();
    }

private:
    void maybe_ready() {
        if (!entered_ || !focused_ || ready_) return;
        ready_ = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
    static void report(const char* what, QKeyEvent* event) {
        if (event->isAutoRepeat()) return;
        // "-" for no text or a control character, so every line splits on spaces.
        const bool printable = !event->text().isEmpty() && event->text().at(0).isPrint();
        const QByteArray text = printable ? event->text().toUtf8() : QByteArray("-");
        std::printf("%s %d %s", what, event->key(), text.constData());
        end_line(event);
    }
    static void report(const char* what, QMouseEvent* event) {
        std::printf("%s %d", what, static_cast<int>(event->button()));
        end_line(event);
    }
    bool entered_ = false;
    bool focused_ = false;
    bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        with_times = with_times || std::strcmp(argv[i], "--times") == 0;
        with_stamps = with_stamps || std::strcmp(argv[i], "--stamps") == 0;
        tiled = tiled || std::strcmp(argv[i], "--tiled") == 0;
        maximized = maximized || std::strcmp(argv[i], "--maximized") == 0;
    }
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("wayland-probe"));
    Probe probe;
    probe.setWindowTitle(QStringLiteral("wayland-probe"));
    probe.setFocusPolicy(Qt::StrongFocus);
    // Over the whole output, so that the pointer is on it wherever the compositor put it: not every compositor tiles.
    if (tiled) {
        probe.show();
    } else if (maximized) {
        probe.showMaximized();
    } else {
        probe.showFullScreen();
    }
    return QApplication::exec();
}
