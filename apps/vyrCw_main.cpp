#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("VyrCW");
    QMainWindow w;
    w.setObjectName("TfrmAutoManip");
    w.show();
    return app.exec();
}
