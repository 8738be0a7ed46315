// Gelk2's entry: answers the help options before anything exists, refuses to
// run without OpenGL, builds the windows, and queues the start-up event that
// reads the settings and opens the command line.
#include "app/addressspace.h"
#include "app/gelkapp.h"
#include "app/heap.h"
#include "app/messagehandler.h"
#include "app/startupevent.h"
#include "imagefile/replacingfile.h"

#include <QGLFormat>
#include <QRegularExpression>

int main(int argc, char** argv)
{
    heapGivesBackLargeBlocks();
    qInstallMessageHandler(messageHandler);
    // A write beyond a file-size limit fails with its reason, and the
    // program and its unsaved work live on.
    ReplacingFile::refuseWritesBeyondSizeLimit();
    const QRegularExpression longHelp(QStringLiteral("^--help$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression shortHelp(QStringLiteral("^-[h?]$"), QRegularExpression::CaseInsensitiveOption);
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (longHelp.match(a).hasMatch() || shortHelp.match(a).hasMatch()) {
            qWarning("Usage: %s [options] <stacks> <maps>", argv[0]);
            qWarning("-b:\t( geforce | geforcefx | radeon )");
            return 0;
        }
    }
    // Under too small an address-space limit the start-up would crash in the
    // driver or wait for a thread that never starts: say so instead. The
    // need holds the first draw of a stack, which the driver cannot survive
    // without its room; whether a stack fits is asked by its load, which
    // says why in a box while the program runs.
    const int processors = addressspace::processors();
    const QString refused = addressspace::refusal(
        addressspace::currentLimit(), addressspace::startupNeed(processors) + addressspace::drawRoom(processors));
    if (!refused.isEmpty()) {
        qWarning("%s", qPrintable(refused));
        return 1;
    }
    // Under a thread limit the start-up would wait for ever for the session
    // bus's thread (asked for by the first accessibility query), which the
    // driver's threads have left no room for: say so.
    const QString noThreads =
        addressspace::threadRefusal(addressspace::startupThreads(processors));
    if (!noThreads.isEmpty()) {
        qWarning("%s", qPrintable(noThreads));
        return 1;
    }
    // The menu bar stays in the window: a desktop's global menu is reached
    // through the session bus, whose thread Qt waits for without end when it
    // cannot start.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    QApplication::setColorSpec(QApplication::CustomColor);
QT_WARNING_POP
    createApplication(argc, argv);
    GelkApplication* app = application();
    if (!QGLFormat::hasOpenGL()) {
        qWarning("This system has no OpenGL support. Exiting.");
        return -1;
    }
    QObject::connect(app, &QGuiApplication::lastWindowClosed, app, &QCoreApplication::quit);
    app->initGL();
    QApplication::postEvent(app, new StartupEvent());
    const int code = app->exec();
    // Render and worker threads end before the process does.
    app->stopThreads();
    return code;
}
