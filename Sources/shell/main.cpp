// main.cpp: the entry point of PST Strell. Creates the application and its main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PST Strell"));
    QApplication::setOrganizationDomain(QStringLiteral("veltrane.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.veltrane.pststrell"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("PST Strell"));
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
