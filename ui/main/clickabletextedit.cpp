/*
 * Emits clicked on a mouse release, whatever the button and even after a drag selection, once
 * QTextEdit has handled it.
 */
#include "ui/main/clickabletextedit.h"

#include <QMouseEvent>
#include <QTextBlock>

void ClickableTextEdit::mouseReleaseEvent(QMouseEvent* e)
{
    QTextEdit::mouseReleaseEvent(e);
    const QTextCursor cursor = cursorForPosition(e->pos());
    emit clicked(cursor.blockNumber(), cursor.positionInBlock());
}
