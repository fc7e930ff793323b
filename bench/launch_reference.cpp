// The launch benchmark's reference: a bare application with one empty Qt Quick window,
// shown at once, and nothing else. It runs until it is terminated.

#include <QApplication>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QQuickWindow window;
    window.setTitle(QStringLiteral("Bare window"));
    window.resize(800, 500);
    window.show();
    return app.exec();
}
