// The floor under the player's start-up: a program of the same toolkit and nothing else, a window of a
// card's size with one line of text, that prints "painted" at its first paint and quits. card_bench times it
// beside the player, so the start-up figures show how much of them is the toolkit's own.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

struct BareWindow : QWidget {
    bool painted = false;
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawText(20, 30, "Button 1");
        if (painted) return;
        painted = true;
        std::puts("painted");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(512, 342);
    window.show();
    return application.exec();
}
