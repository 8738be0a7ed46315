#include "ui/movie/moviefiledialog.h"

#include <QGridLayout>

MovieFileDialog::MovieFileDialog(const QString& dirName, const QString& filter, QWidget* parent,
                                 const char* name, bool modal)
    : QFileDialog(parent, QString(), dirName, filter)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    // The extra row needs the toolkit's own dialog, whose layout we can extend.
    setOption(QFileDialog::DontUseNativeDialog, true);

    whWidget = new WidthHeightWidget(this, "WidthHeightWidget");
    whWidget->setDefault(0, 4096, 512, false);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(whWidget, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(whWidget);

    setFileMode(QFileDialog::AnyFile);
    // It names the movie to be written: a save dialog, whose caption and
    // button say so. The movie maker asks about existing files itself.
    setAcceptMode(QFileDialog::AcceptSave);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setNameFilter(QStringLiteral("Avi (*.avi);;PNG (*.png);;Tiff (*.tif)"));
    // The toolkit's own dialog, made after the constructor was given the
    // folder, starts in the working folder unless told again.
    if (!dirName.isEmpty())
        setDirectory(dirName);
}

int MovieFileDialog::getWidth()
{
    return whWidget->getWidth();
}

int MovieFileDialog::getHeight()
{
    return whWidget->getHeight();
}

bool MovieFileDialog::getWatermark()
{
    return whWidget->getWatermark();
}

int MovieFileDialog::getFrameRate()
{
    return whWidget->getFrameRate();
}

void MovieFileDialog::setDefault(const int minimum, const int maximum, const int value, const bool watermark)
{
    whWidget->setDefault(minimum, maximum, value, watermark);
}
