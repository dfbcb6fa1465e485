#include "app/HelperDispatch.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    // Helpers run as root without the window system: dispatch before Qt exists.
    if (auto code = quarnvel::dispatchHelperCommandLine({argv, static_cast<std::size_t>(argc)}))
        return *code;

    QApplication application(argc, argv);
    QApplication::setApplicationName("Quarnvel");
    QMainWindow window;
    window.setWindowTitle("Quarnvel");
    window.setFixedSize(1120, 760);
    window.show();
    return QApplication::exec();
}
