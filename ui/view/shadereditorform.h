#pragma once
// The fragment-program editor: the program text and the log of its last
// compilation. "Compile!" stores the edited text and "Restore Original" asks
// for the generated one; the current view's render thread compiles at its
// next frame and tells the editor (ProgramCompiledEvent), which then shows
// the text and log of that compilation. The editor never waits for it; on a
// view that does not draw through fragment programs nothing compiles and the
// editor shows the text and log as they stand.

#include <QDialog>

class FragmentProgram;
class GelkWidget;
class QLabel;
class QPushButton;
class QShowEvent;
class QTextBrowser;
class QTextEdit;

class ShaderEditorForm : public QDialog
{
    Q_OBJECT
public:
    ShaderEditorForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                     Qt::WindowFlags fl = Qt::WindowFlags());
    ~ShaderEditorForm() override;

    QTextEdit* txtShader = nullptr;
    QLabel* textLabel1 = nullptr;
    QTextBrowser* txbErrors = nullptr;
    QLabel* pixmapLabel1 = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnCompile = nullptr;

    // True from a "Compile!" or "Restore Original" until its result is shown.
    bool waiting() const { return m_waitingFor != 0; }

public slots:
    void showEvent(QShowEvent* e) override;
    virtual void languageChange();
    virtual void compile();
    virtual void restore();

protected:
    void customEvent(QEvent* e) override;

private:
    void showProgram();
    // Sets the flag on the current view's thread; false when nothing will
    // compile (no view, or a view that does not draw through programs).
    bool askRenderThread(bool generate);

    FragmentProgram* m_program = nullptr;
    long long m_waitingFor = 0;
};
