#pragma once
// The brick-edge limits the preferences dialog offers: the powers of two
// from 64 up to the card's largest texture edge, and which of them a stored
// limit selects. Plain values, no widgets.

#include <QStringList>

class TextureLimitList
{
public:
    // The list is empty when the card's largest edge is below 64.
    explicit TextureLimitList(int cardMaximum);

    // "64", "128", ... up to 2^roundLog2(cardMaximum).
    QStringList texts() const;
    int count() const { return m_count; }

    // The item a stored limit selects: the offered value nearest to it (on
    // the binary-log scale), so a limit below 64 selects "64" and one above
    // the card's largest edge the last value; -1 when the list is empty.
    int indexOf(int limit) const;
    // The same for the 3-D list, whose extra last item (at count()) stands
    // for no cutting: a limit of 100000 or more selects it, and so does any
    // limit when no power of two is offered.
    int indexOf3D(int limit) const;

    // The limit OK stores for a chosen item text: the text as a decimal
    // number, or the card's largest edge when the text is no number.
    static int limitFromText(const QString& text, int cardMaximum);

    static const int kNoCutting = 100000;

private:
    int m_count = 0; // 2^6 ... 2^(6 + m_count - 1)
};
