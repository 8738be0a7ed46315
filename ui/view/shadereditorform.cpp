/*
 * Lets the user edit the fragment program's text and have the render thread compile it or generate
 * it again. compile and restore go through askRenderThread, which numbers the request, sets a flag
 * on the view's render thread and starts rendering. The answer comes back as a
 * ProgramCompiledEvent, and customEvent then shows the program and its log. Where no answer is to
 * be awaited, the stored text and log are shown at once.
 */
#include "ui/view/shadereditorform.h"
#include "app/gelkapp.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/programcompiledevent.h"
#include "ui/main/embeddedimages.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QTextEdit>

ShaderEditorForm::ShaderEditorForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ShaderEditorForm"));
    setModal(modal);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);
    txtShader = new QTextEdit(this);
    txtShader->setObjectName(QStringLiteral("txtShader"));
    txtShader->setAcceptRichText(false);
    txtShader->setLineWrapMode(QTextEdit::NoWrap);
    grid->addWidget(txtShader, 0, 0);
    textLabel1 = new QLabel(this);
    textLabel1->setObjectName(QStringLiteral("textLabel1"));
    grid->addWidget(textLabel1, 1, 0);
    txbErrors = new QTextBrowser(this);
    txbErrors->setObjectName(QStringLiteral("txbErrors"));
    txbErrors->setReadOnly(true);
    grid->addWidget(txbErrors, 2, 0, 3, 1);
    pixmapLabel1 = new QLabel(this);
    pixmapLabel1->setObjectName(QStringLiteral("pixmapLabel1"));
    pixmapLabel1->setFixedSize(100, 75);
    pixmapLabel1->setScaledContents(true);
    pixmapLabel1->setPixmap(embeddedPixmap(QStringLiteral("secretsquirrel.png")));
    grid->addWidget(pixmapLabel1, 0, 1);
    grid->addItem(new QSpacerItem(20, 50, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1, 2, 1);
    btnRestore = new QPushButton(this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    grid->addWidget(btnRestore, 3, 1);
    btnCompile = new QPushButton(this);
    btnCompile->setObjectName(QStringLiteral("btnCompile"));
    grid->addWidget(btnCompile, 4, 1);

    languageChange();
    resize(QSize(492, 312).expandedTo(minimumSizeHint()));
    connect(btnCompile, &QPushButton::clicked, this, &ShaderEditorForm::compile);
    connect(btnRestore, &QPushButton::clicked, this, &ShaderEditorForm::restore);

    if (GelkApplication* app = application())
        m_program = app->fragmentProgram;
    // Makes this dialog the receiver of the compile events; the destructor takes it back, so that
    // none is sent to a deleted dialog.
    if (m_program)
        m_program->setListener(this);
}

ShaderEditorForm::~ShaderEditorForm()
{
    if (m_program)
        m_program->setListener(nullptr);
}

void ShaderEditorForm::languageChange()
{
    setWindowTitle(tr("Secret Shader Editor"));
    btnCompile->setText(tr("Compile!"));
    btnRestore->setText(tr("Restore Original"));
    textLabel1->setText(tr("Errors"));
}

// Replaces the whole editor text, so anything typed but not yet compiled is lost, also when the
// dialog is shown again.
void ShaderEditorForm::showProgram()
{
    if (m_program == nullptr)
        return;
    txtShader->setPlainText(m_program->program());
    txbErrors->setPlainText(m_program->log());
}

void ShaderEditorForm::showEvent(QShowEvent* e)
{
    showProgram();
    QDialog::showEvent(e);
}

// Returns true when an answer is to be awaited; on false the caller refreshes the text itself.
// `generate` selects programDirty, otherwise programChanged is set.
bool ShaderEditorForm::askRenderThread(bool generate)
{
    GelkApplication* app = application();
    GelkWidget* view = app ? app->currentView : nullptr;
    if (m_program == nullptr || view == nullptr || view->renderThread == nullptr)
        return false;
    // Only the fragment-program paths read the flags.
    const bool compiles = view->renderMode == RenderFloatBuffer || view->renderMode == RenderArbFragment;
    // The number is taken and stored before the flags are set and rendering starts, so that the
    // answer cannot come before the dialog knows what it waits for.
    const long long request = m_program->newRequest();
    if (compiles)
        m_waitingFor = request;
    if (generate)
        view->renderThread->programDirty = true;
    else
        view->renderThread->programChanged = true;
    view->startRendering();
    return compiles;
}

void ShaderEditorForm::compile()
{
    if (m_program == nullptr)
        return;
    // The text must be stored before the render thread is asked, as the request carries only a
    // flag and no text.
    m_program->setProgram(txtShader->toPlainText());
    if (!askRenderThread(false))
        showProgram();
}

void ShaderEditorForm::restore()
{
    if (!askRenderThread(true))
        showProgram();
}

void ShaderEditorForm::customEvent(QEvent* e)
{
    if (e->type() != ProgramCompiledEvent::Type) {
        QDialog::customEvent(e);
        return;
    }
    auto* done = static_cast<ProgramCompiledEvent*>(e);
    // Only the answer to the last request, once: a later pass that retries a
    // failed text must not overwrite what the user is typing.
    if (m_waitingFor != 0 && done->request >= m_waitingFor) {
        // Zero means that nothing is awaited, so a repeated answer to request 5 changes nothing.
        m_waitingFor = 0;
        showProgram();
    }
}
