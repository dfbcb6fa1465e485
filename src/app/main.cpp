#include "app/AppDelegate.h"
#include "app/dispatch/HelperDispatch.h"
#include "platform/HeapReuse.h"
#include "platform/OpenFileLimit.h"
#include "ui/QVStyle.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace quarnvel;

    // Helpers run as root without the window system: dispatch before Qt exists.
    if (auto code = dispatchHelperCommandLine({argv, static_cast<std::size_t>(argc)}))
        return *code;

    // Deep trees hold one descriptor per level; with the hard limit they fail only as scan issues.
    (void)raiseOpenFileLimit(); // a refused raise leaves the old limit, which still works
    keepFreedHeapForReuse();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarnvel"));
    // Closing the window never quits; the quit sequence decides when the application ends.
    QApplication::setQuitOnLastWindowClosed(false);
    QVStyle::install(application);

    auto layout = HomeLayout::production();
    if (!layout) {
        std::fprintf(stderr, "quarnvel: cannot find the home folder: %s\n", layout.error().message().c_str());
        return 1;
    }
    AppDelegate delegate(AppEnvironment::production(*layout, QApplication::arguments()));
    if (!delegate.launch())
        return 0; // the running copy came forward
    return QApplication::exec();
}
