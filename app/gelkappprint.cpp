// Printing the grabbed view image: the printer dialog over the main window,
// the image drawn into a square of the page.
#include "app/gelkapp.h"
#include "render/view/viewcontext.h"
#include "ui/main/mainform.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

void GelkApplication::printImage()
{
    // Taken before the dialog: a grab asked for while it is open must not
    // wait for this one.
    const QImage image = viewContext()->grabbedImage();
    viewContext()->setGrabbedImage(QImage());
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, mainForm);
    if (dialog.exec() != QDialog::Accepted || image.isNull())
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        qWarning("Could not start printing on %s", qPrintable(printer.printerName().isEmpty()
                                                                   ? printer.outputFileName()
                                                                   : printer.printerName()));
        return;
    }
    const QRect page = painter.viewport();
    qDebug("width %d, height %d", page.width(), page.height());
    const int side = std::min(page.width(), page.height());
    painter.drawImage(QRect(0, 0, side, side), image);
    painter.end();
}
