// The main window's action pictures, from the program's embedded pictures.
#include "ui/main/embeddedimages.h"
#include "ui/main/mainform.h"

#include <QAction>
#include <QIcon>

// Sets the actions' icons from one table, looking each picture up by name. Actions may share a
// picture: fileopen serves three of them.
void MainForm::setActionIcons()
{
    const struct
    {
        // A pointer to member, so the table names the field and this->*icon.action reads the
        // action when the loop runs.
        QAction* MainForm::*action;
        const char* picture;
    } icons[] = {
        {&MainForm::fileOpenAction, "fileopen"},       {&MainForm::fileSaveCoreAction, "filesave"},
        {&MainForm::filePrintAction, "print"},         {&MainForm::editUndoAction, "undo"},
        {&MainForm::editRedoAction, "redo"},           {&MainForm::editCutAction, "editcut"},
        {&MainForm::editCopyAction, "editcopy"},       {&MainForm::editPasteAction, "editpaste"},
        {&MainForm::editFindAction, "searchfind"},     {&MainForm::stackOpenAction, "fileopen"},
        {&MainForm::paletteOpenAction, "fileopen_1"},  {&MainForm::paletteNewAction, "filenew_1"},
        {&MainForm::importStackAction, "fileopen_1"},  {&MainForm::sessionOpenAction, "fileopen"},
        {&MainForm::sessionSaveAction, "filesave"},    {&MainForm::paletteSaveAction, "filesave"},
    };
    for (const auto& icon : icons) {
        QAction* action = this->*icon.action;
        const QPixmap pixmap = embeddedPixmap(QString::fromLatin1(icon.picture));
        // A null action is skipped, and an action whose picture is not found keeps the icon it
        // had.
        if (action && !pixmap.isNull())
            action->setIcon(QIcon(pixmap));
    }
}
