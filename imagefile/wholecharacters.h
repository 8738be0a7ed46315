#pragma once
// Cuts of a text that keep every character whole. A character beyond 16 bits
// (an emoji, many CJK ideographs) takes two UTF-16 units, a surrogate pair;
// a cut between them leaves half a character, which shows as a replacement
// mark.

#include <QString>
#include <QStringRef>

namespace wholecharacters {

// The start of text, at most n units long: one unit shorter when the cut
// would fall inside a pair.
inline QStringRef left(const QStringRef& text, int n)
{
    if (n >= text.size())
        return text;
    if (n <= 0)
        return text.left(0);
    return text.left(text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate() ? n - 1 : n);
}
inline QString left(const QString& text, int n)
{
    return left(QStringRef(&text), n).toString();
}

// The end of text, at most n units long: one unit shorter when the cut
// would fall inside a pair.
inline QStringRef right(const QStringRef& text, int n)
{
    if (n >= text.size())
        return text;
    if (n <= 0)
        return text.right(0);
    const int from = text.size() - n;
    return text.right(text.at(from - 1).isHighSurrogate() && text.at(from).isLowSurrogate() ? n - 1 : n);
}
inline QString right(const QString& text, int n)
{
    return right(QStringRef(&text), n).toString();
}

} // namespace wholecharacters
