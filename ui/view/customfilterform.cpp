/*
 * Builds the kernel dialog and keeps its table at the size the two boxes give. The constructor
 * makes the widgets, sets their texts, connects the signals and last runs init(), which fills the
 * table through resizeTable(). Either size box calls that same slot later, and it reads both boxes
 * afresh instead of taking the new value from the signal.
 */
#include "ui/view/customfilterform.h"

#include "app/formwidgets.h"
#include "app/prompter.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A kernel size: odd, from 3 up.
QSpinBox* sizeBox(QWidget* parent, const char* name)
{
    QSpinBox* box = spinBox(parent, name, 3, 99, 3);
    // The arrows step from one odd size to the next, 3, 5, 7, so that the kernel keeps a middle
    // cell.
    box->setSingleStep(2);
    return box;
}

} // namespace

CustomFilterForm::CustomFilterForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("CustomFilterForm"));
    setModal(modal);
    // A new dialog is made for every opening; a closed one goes.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    tblKernel = named(new QTableWidget(3, 3, this), "tblKernel");
    layout->addWidget(tblKernel);

    auto* sizes = new QHBoxLayout;
    spnWidth = sizeBox(this, "spnWidth");
    spnHeight = sizeBox(this, "spnHeight");
    textLabel1 = addLabelled(sizes, "textLabel1", spnWidth);
    textLabel2 = addLabelled(sizes, "textLabel2", spnHeight);
    layout->addLayout(sizes);

    auto* buttons = new QHBoxLayout;
    btnLoad = named(new QPushButton(this), "btnLoad");
    btnOk = named(new QPushButton(this), "btnOk");
    btnCancel = named(new QPushButton(this), "btnCancel");
    buttons->addWidget(btnLoad);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // Must follow the creation of the labels and buttons, as it writes to them through the member
    // pointers.
    languageChange();

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(spnHeight, qOverload<int>(&QSpinBox::valueChanged), this, &CustomFilterForm::resizeTable);
    connect(spnWidth, qOverload<int>(&QSpinBox::valueChanged), this, &CustomFilterForm::resizeTable);
    connect(btnLoad, &QPushButton::clicked, this, &CustomFilterForm::load);
    init();
}

void CustomFilterForm::init()
{
    // Drops the rows made with the table, so that resizeTable() finds no old cells and gives each
    // one its "0".
    tblKernel->setRowCount(0);
    {
        // Both boxes are already connected to resizeTable(); while they are blocked, the single
        // call below does the filling.
        const QSignalBlocker blockWidth(spnWidth);
        const QSignalBlocker blockHeight(spnHeight);
        spnWidth->setValue(3);
        spnHeight->setValue(3);
    }
    resizeTable();
}

void CustomFilterForm::languageChange()
{
    setWindowTitle(tr("Custom Filter"));
    textLabel1->setText(tr("Width"));
    textLabel2->setText(tr("Height"));
    btnLoad->setText(tr("Load..."));
    btnOk->setText(tr("Ok"));
    btnCancel->setText(tr("Cancel"));
}

void CustomFilterForm::resizeTable()
{
    const int oldRows = tblKernel->rowCount();
    const int oldColumns = tblKernel->columnCount();
    const int rows = spnHeight->value();
    const int columns = spnWidth->value();
    tblKernel->setRowCount(rows);
    tblKernel->setColumnCount(columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A cell that was there before keeps its text. Going from 3 x 3 to width 5, columns 0
            // to 2 stay and columns 3 and 4 get "0". Cells cut off by a smaller size are deleted
            // by the table, so growing again brings them back as "0".
            if (r < oldRows && c < oldColumns && tblKernel->item(r, c) != nullptr)
                continue;
            tblKernel->setItem(r, c, new QTableWidgetItem(QStringLiteral("0")));
        }
    }
}

void CustomFilterForm::load()
{
    const QString caption = QStringLiteral("Load filter Kernel");
    const QString filter = QStringLiteral("Kernel (*.txt)");
    // A scripted run goes through Prompter with the same caption and filter, and returns before
    // the modal dialog below can block it.
    if (Prompter::scripted()) {
        Prompter::openFileName(this, caption, QString(), filter);
        return;
    }
    QFileDialog dialog(this, caption, QString(), filter);
    dialog.setObjectName(QStringLiteral("Load filter kernel"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The kernel file's format is not settled: the name chosen is not read.
    dialog.exec();
}

void CustomFilterForm::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
}

void CustomFilterForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
}
