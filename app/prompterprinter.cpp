/*
 * Has the user set up a printer in Qt's print dialog, or applies a script's answer to it directly.
 */
#include "app/prompter.h"

#include <QPrintDialog>
#include <QPrinter>

bool Prompter::printerSetup(QWidget* parent, QPrinter* printer)
{
    parent = shownParent(parent);
    Request r;
    r.kind = PrinterSetup;
    r.parent = parent;
    Answer a;
    if (scriptedAnswer(r, &a)) {
        if (!a.accepted)
            return false;
        // Without a text the printer stays unchanged, yet the result is true.
        if (!a.text.isEmpty() && printer != nullptr) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(a.text);
        }
        return true;
    }
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
