// An empty Qt Widgets window of the program's fixed size, filled with one colour: the start-up of the toolkit
// alone, which the start-up benchmark sets beside the program's.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral(QN_EMPTY_WINDOW_TITLE));
    window.setFixedSize(850, 550);
    QPalette palette = window.palette();
    // The program's accent: the benchmark knows both windows' first frames by the same pixel.
    palette.setColor(QPalette::Window, QColor(QStringLiteral("#002385")));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.show();
    return QApplication::exec();
}
