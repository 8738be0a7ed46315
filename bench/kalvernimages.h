#pragma once
// The window's pictures: the ten 22 x 22 action icons and the window icon,
// drawn once and looked up by name.
#include <QPixmap>
#include <QString>

// "filenew", "fileopen", "filesave", "print", "undo", "redo", "editcut",
// "editcopy", "editpaste", "searchfind" and "Gadget.png"; a null pixmap for
// any other name.
QPixmap kalvernImage(const QString& name);
