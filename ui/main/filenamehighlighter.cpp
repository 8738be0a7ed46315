/*
 * Recolours each block of the document it is attached to and, in the same pass, notes where that
 * block's digit runs lie. Writing a role field does not repaint anything by itself: the new
 * colours appear when the block is next highlighted.
 */
#include "ui/main/filenamehighlighter.h"

#include <QColor>
#include <QRegularExpression>
#include <QTextEdit>

FileNameHighlighter::FileNameHighlighter(QTextEdit* textEdit)
    : QSyntaxHighlighter(textEdit->document())
{
}

void FileNameHighlighter::reset()
{
    timeField = sliceField = channelField = -1;
    fieldStarts.clear();
    fieldLengths.clear();
}

int FileNameHighlighter::chosenCount() const
{
    return (channelField >= 0) + (sliceField >= 0) + (timeField >= 0);
}

void FileNameHighlighter::highlightBlock(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    // In img_t003_c1 field 0 is 003 (start 5, length 3) and field 1 is the 1 (start 10).
    fieldStarts.clear();
    fieldLengths.clear();
    int field = 0;
    QRegularExpressionMatchIterator it = digits.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        fieldStarts.push_back(m.capturedStart());
        fieldLengths.push_back(m.capturedLength());
        const bool chosen = field == timeField || field == sliceField || field == channelField;
        setFormat(m.capturedStart(), m.capturedLength(), chosen ? QColor(Qt::red) : QColor(Qt::green));
        ++field;
    }
    setCurrentBlockState(0);
}
