/*
 * Lays out a question, a spin box and two buttons in a grid and runs them as a modal dialog about
 * one file. The constructor sets placeholder texts through languageChange; askQuestion then puts
 * in the file's name and channel count and blocks until the dialog closes. One dialog can be asked
 * repeatedly, since each call sets question and range anew.
 */
#include "bench/channelform.h"

#include "imagefile/imagefile.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

ChannelForm::ChannelForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setObjectName(QLatin1String(name ? name : "ChannelForm"));
    setModal(modal);
    init();
}

void ChannelForm::init()
{
    ChannelFormLayout = new QGridLayout(this);
    ChannelFormLayout->setObjectName(QStringLiteral("ChannelFormLayout"));
    ChannelFormLayout->setContentsMargins(11, 11, 11, 11);
    ChannelFormLayout->setSpacing(6);

    lblQuestion = new QLabel(this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setTextFormat(Qt::PlainText); // it names the file
    ChannelFormLayout->addWidget(lblQuestion, 0, 0, 1, 2);

    textLabel2 = new QLabel(this);
    textLabel2->setObjectName(QStringLiteral("textLabel2"));
    ChannelFormLayout->addWidget(textLabel2, 1, 0);

    spnChannel = new QSpinBox(this);
    spnChannel->setObjectName(QStringLiteral("spnChannel"));
    ChannelFormLayout->addWidget(spnChannel, 1, 1);

    buttonOk = new QPushButton(this);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonOk->setDefault(true);
    ChannelFormLayout->addWidget(buttonOk, 2, 0);

    buttonCancel = new QPushButton(this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    ChannelFormLayout->addWidget(buttonCancel, 2, 1);

    // The texts come before the resize because the minimum size hint depends on them. During
    // construction the call reaches this class's version, not an override in a derived class.
    languageChange();
    resize(QSize(246, 118).expandedTo(minimumSizeHint()));

    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ChannelForm::languageChange()
{
    setWindowTitle(tr("Which Channel?"));
    // Stands only until askQuestion writes the real question; a later call of languageChange
    // brings it back.
    lblQuestion->setText(tr("File blah blah blah.lsm has x channels.  \nWhich one would you like to use?"));
    textLabel2->setText(tr("Channel"));
    buttonOk->setText(tr("&OK"));
    buttonCancel->setText(tr("&Cancel"));
}

int ChannelForm::askQuestion(ImageFile* file)
{
    if (!file)
        return -1;
    const int channels = file->attributes().channels;
    lblQuestion->setText(QStringLiteral("File ") + file->name() + QStringLiteral(" has ") +
                         QString::number(channels) +
                         QStringLiteral(" channels.\nWhich one would you like to use?"));
    // The upper end is at least 1, so a count of 0 still gives a valid range. The spin box keeps
    // its earlier value, clamped: a 3 left from the last question becomes 2 for a two-channel
    // file.
    spnChannel->setRange(1, std::max(1, channels));
    exec();
    return spnChannel->value();
}
