#pragma once
// Colours the numbers of a file name in a text editor: every maximal run of
// decimal digits is one field, counted from 0, left to right. The fields
// chosen as the time-point, slice and channel numbers are red, all other
// fields green. The TIFF-series dialog writes the three role fields (-1: not
// chosen yet, -2: no field has that role) and reads where each field lies.

#include <QSyntaxHighlighter>
#include <vector>

class QTextEdit;

class FileNameHighlighter : public QSyntaxHighlighter
{
public:
    explicit FileNameHighlighter(QTextEdit* textEdit);

    // The three role fields back to -1, both vectors emptied.
    void reset();
    // How many of the three roles name a field.
    int chosenCount() const;
    int fieldCount() const { return int(fieldStarts.size()); }

    std::vector<int> fieldStarts;
    std::vector<int> fieldLengths;
    int channelField = -1;
    int sliceField = -1;
    int timeField = -1;

protected:
    void highlightBlock(const QString& text) override;
};
