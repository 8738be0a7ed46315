/*
 * Shows a fixed rich-text notice above an Ok button. The constructor calls init to create the
 * widgets, then languageChange to fill in the title, notice and button label, and only then sizes
 * the dialog and connects the button. languageChange writes through the label and button pointers,
 * so it must not run before init.
 */
#include "ui/main/aboutform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

AboutForm::AboutForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("AboutForm"));
    setModal(modal);
    init();
    languageChange();
    // Sized after the texts are set, since the hint depends on them. The larger value wins in each
    // direction: a hint of 300 x 280 gives 401 x 280.
    resize(minimumSizeHint().expandedTo(QSize(401, 250)));
    // close() ends in QDialog's reject(), so a modal exec() returns Rejected even for Ok.
    connect(buttonOk, &QPushButton::clicked, this, &QWidget::close);
}

void AboutForm::init()
{
    AboutFormLayout = new QGridLayout(this);
    AboutFormLayout->setObjectName(QStringLiteral("AboutFormLayout"));
    AboutFormLayout->setContentsMargins(11, 11, 11, 11);
    AboutFormLayout->setSpacing(6);
    lblAbout = new QLabel(this);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    lblAbout->setTextFormat(Qt::RichText);
    lblAbout->setFrameShape(QFrame::NoFrame);
    lblAbout->setFrameShadow(QFrame::Plain);
    lblAbout->setAlignment(Qt::AlignTop);
    lblAbout->setWordWrap(true);
    AboutFormLayout->addWidget(lblAbout, 0, 0);
    layout14 = new QHBoxLayout();
    layout14->setObjectName(QStringLiteral("layout14"));
    layout14->setContentsMargins(0, 0, 0, 0);
    layout14->setSpacing(6);
    // Equal expanding spacers on both sides keep the button centred.
    layout14->addItem(new QSpacerItem(170, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonOk = new QPushButton(this);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonOk->setDefault(true);
    buttonOk->setAutoDefault(true);
    buttonOk->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout14->addWidget(buttonOk);
    layout14->addItem(new QSpacerItem(170, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    AboutFormLayout->addLayout(layout14, 1, 0);
}

QString AboutForm::aboutText()
{
    // Not passed through tr(), so the notice stays the same in every language.
    return QStringLiteral("<p>Program:\tGelk</p>\n"
                          "<p>Version:\t2.15r (volume viewer for light-microscopy stacks)</p>"
                          "<p>Built with Qt, Qwt and OpenGL.</p>"
                          "<p>This program is provided as is, without warranty of any kind.</p>");
}

void AboutForm::languageChange()
{
    setWindowTitle(tr("About"));
    lblAbout->setText(aboutText());
    buttonOk->setText(tr("Ok"));
}
