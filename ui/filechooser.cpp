/*
 * Pairs a line edit with a button that opens a file or folder dialog. The text of the edit is the
 * only copy of the name, so typing, setFileName() and a choice in the dialog all reach listeners
 * through fileNameChanged. Mode, filters and folder are merely stored by their setters and take
 * effect when chooseFile() next runs.
 */
#include "ui/filechooser.h"

#include "app/prompter.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

FileChooser::FileChooser(QWidget* parent, const char* name)
    : QWidget(parent)
{
    if (name != nullptr)
        setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("lineEdit"));
    m_button = new QPushButton(QStringLiteral("..."), this);
    m_button->setObjectName(QStringLiteral("button"));
    m_button->setFixedWidth(m_button->fontMetrics().horizontalAdvance(QStringLiteral(" ... ")) + 12);
    layout->addWidget(m_edit);
    layout->addWidget(m_button);
    // Focus given to the chooser goes to the edit, so typing works at once.
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &FileChooser::fileNameChanged);
    connect(m_button, &QPushButton::clicked, this, &FileChooser::chooseFile);
}

QString FileChooser::fileName() const
{
    return m_edit->text();
}

void FileChooser::setFileName(const QString& name)
{
    m_edit->setText(name);
}

void FileChooser::setMode(int mode)
{
    m_mode = mode;
}

void FileChooser::setFilters(const QString& filters)
{
    m_filters = filters;
}

void FileChooser::setPath(const QString& folder)
{
    m_path = folder;
}

void FileChooser::chooseFile()
{
    QString start = fileName();
    // A relative name says nothing about its folder, so the dialog starts at m_path, as for an
    // empty name.
    if (start.isEmpty() || !QFileInfo(start).isAbsolute())
        start = m_path;
    QString chosen;
    if (m_mode == Folder)
        chosen = Prompter::directory(this, tr("Choose a folder"), start);
    else if (m_mode == SaveFile)
        chosen = Prompter::saveFileName(this, tr("Choose a file"), start, m_filters, m_confirmOverwrite);
    else
        chosen = Prompter::openFileName(this, tr("Choose a file"), start, m_filters);
    // An empty result leaves the present name alone.
    if (!chosen.isEmpty())
        setFileName(chosen);
}
