// The smallest Qt widget program that shows one window: the other side of the start-up pair.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.resize(400, 300);
    window.show();
    return app.exec();
}
