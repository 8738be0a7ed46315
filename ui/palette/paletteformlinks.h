#pragma once
// What the palette editor asks of the rest of the program besides the
// application's lists: the current view and its render thread, the
// fragment program's bit-depth flag, the main window's toggle action, the
// stack manager, the help viewer, and the message boxes and file dialogs
// (through the application's Prompter). The editor holds one; tests hand it
// their own to record the calls and answer the questions.

#include <QString>
#include <QStringList>

class QWidget;

class PaletteFormLinks
{
public:
    virtual ~PaletteFormLinks();

    // The current view.
    virtual void startRendering();
    virtual void stopRendering();
    virtual void setRenderListDirty();
    virtual void rebuildRenderList(bool force);
    virtual void setProgramDirty();
    virtual void setSmartBitDepth(bool on);

    // The main window's "Palette Editor" item.
    virtual void setEditorActionOn(bool on);
    virtual void showManagerForm();
    virtual void showHelpPage(const QString& page);

    enum Answer { Ok, Yes, No, Cancel };
    virtual void warning(QWidget* parent, const QString& caption, const QString& text);
    virtual void information(QWidget* parent, const QString& caption, const QString& text);
    // "Yes" (the default) or "No".
    virtual Answer askYesNo(QWidget* parent, const QString& caption, const QString& text);
    // "Yes" (the default), "No" (also the answer to Escape) or "Cancel".
    virtual Answer askYesNoCancel(QWidget* parent, const QString& caption, const QString& text);
    // Files to load; empty when cancelled.
    virtual QStringList openFileNames(QWidget* parent, const QString& objectName,
                                      const QString& caption, const QString& folder,
                                      const QString& filter);
    // A name to save under and the filter chosen; an empty name when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& objectName, const QString& start,
                                 const QString& filter, QString* chosenFilter);
};
