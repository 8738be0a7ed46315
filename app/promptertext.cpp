// How much of a title or a box's text a window shows. Apart from the
// prompter's dialogs, so that the readers that make texts for boxes can use
// it without them.
#include "app/prompter.h"
#include "imagefile/wholecharacters.h"

QString Prompter::shown(const QString& text, int longest, int lines)
{
    const QChar ellipsis(0x2026);
    // The run cut to at most `most` units: its start and end around "…",
    // each cut between whole characters.
    const auto middleCut = [&](const QStringRef& run, int most) {
        const int head = (most - 1) / 2;
        return wholecharacters::left(run, head).toString() + ellipsis
               + wholecharacters::right(run, most - 1 - head).toString();
    };
    QString out;
    for (int i = 0; i < text.size();) {
        int end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        if (end == i) {
            const QChar c = text.at(i++);
            out += lines == 1 && (c == QLatin1Char('\n') || c == QLatin1Char('\r')) ? QChar(QLatin1Char(' ')) : c;
            continue;
        }
        const QStringRef word = text.midRef(i, end - i);
        if (word.size() > WordLength)
            out += middleCut(word, WordLength);
        else
            out += word;
        i = end;
    }
    if (lines > 1 && out.count(QLatin1Char('\n')) >= lines) {
        const QStringList all = out.split(QLatin1Char('\n'));
        const int head = (lines - 1) / 2;
        out = (all.mid(0, head) + QStringList{QString(ellipsis)} + all.mid(all.size() - (lines - 1 - head)))
                  .join(QLatin1Char('\n'));
    }
    if (out.size() > longest)
        out = middleCut(QStringRef(&out), longest);
    return out;
}
