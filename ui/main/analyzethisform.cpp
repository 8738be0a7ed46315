/*
 * Builds a dialog with a read-only text view and an Ok button, then fills the view with a report
 * on the graphics driver. The constructor runs build, languageChange and init in that order,
 * because build creates the widgets the other two write to. init copies the application's answers
 * into CapabilityReport::Flags and shows the text made from them. The report is written only
 * there, so calling languageChange again renews the title and button label but leaves the report
 * as it was.
 */
#include "ui/main/analyzethisform.h"
#include "app/gelkapp.h"
#include "ui/main/capabilityreport.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QVBoxLayout>

AnalyzeThisForm::AnalyzeThisForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("AnalyzeThisForm"));
    setModal(modal);
    build();
    languageChange();
    resize(minimumSizeHint().expandedTo(QSize(320, 167)));
    connect(btnOk, &QPushButton::clicked, this, &QWidget::close);
    init();
}

void AnalyzeThisForm::build()
{
    AnalyzeThisFormLayout = new QVBoxLayout(this);
    AnalyzeThisFormLayout->setObjectName(QStringLiteral("AnalyzeThisFormLayout"));
    AnalyzeThisFormLayout->setContentsMargins(11, 11, 11, 11);
    AnalyzeThisFormLayout->setSpacing(6);
    txtInfo = new QTextBrowser(this);
    txtInfo->setObjectName(QStringLiteral("txtInfo"));
    AnalyzeThisFormLayout->addWidget(txtInfo);
    layout6 = new QHBoxLayout();
    layout6->setObjectName(QStringLiteral("layout6"));
    layout6->setContentsMargins(0, 0, 0, 0);
    layout6->setSpacing(6);
    layout6->addItem(new QSpacerItem(101, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout6->addWidget(btnOk);
    layout6->addItem(new QSpacerItem(101, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    AnalyzeThisFormLayout->addLayout(layout6);
}

void AnalyzeThisForm::init()
{
    // The flags start out false, so without an application object the report gives the negative
    // answer for each feature.
    CapabilityReport::Flags flags;
    if (GelkApplication* app = application()) {
        flags.palettedTexture = app->hasPalettedTexture();
        flags.fragmentProgram = app->hasFragmentProgram();
        flags.pbuffer = app->hasPbuffer();
        flags.texture3D = app->hasTexture3D();
        flags.highBitDepth = app->supportsHighBitDepth();
    }
    // Set as plain text to keep the report's line breaks, which rich text would fold into spaces.
    txtInfo->setPlainText(CapabilityReport::text(flags));
}

void AnalyzeThisForm::languageChange()
{
    setWindowTitle(tr("Analyze Video Card Capabilities"));
    btnOk->setText(tr("Ok"));
}
