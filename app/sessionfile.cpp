#include "app/sessionfile.h"
#include "app/prompter.h"

#include "imagefile/imagefile.h"
#include "imagefile/replacingfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QDebug>

#include <algorithm>

const QStringList& SessionFile::dialogNames()
{
    static const QStringList names = {
        "mainform",  "correctionmatrixform", "cutplanesform", "managerform",    "maskeditorform",
        "mergeform", "moviemakerform",       "moviemaker2form", "paletteform", "rendererform",
        "snapshotform", "statisticsform",    "viewform",      "zscaleform"};
    return names;
}

QString SessionFile::withExtension(const QString& name)
{
    return name.endsWith(QLatin1String(".glk"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".glk");
}

SessionFile::SessionFile()
    : m_document(QStringLiteral("GELK"))
{
    QDomElement root = m_document.createElement(QStringLiteral("session"));
    m_document.appendChild(root);
    const char* const sections[3] = {"Gelk", "Palettes", "Stacks"};
    QDomElement* fields[3] = {&m_dialogs, &m_palettes, &m_stacks};
    for (int i = 0; i < 3; ++i) {
        QDomElement section = m_document.createElement(QStringLiteral("section"));
        section.setAttribute(QStringLiteral("name"), QLatin1String(sections[i]));
        root.appendChild(section);
        *fields[i] = section;
    }
}

QDomElement SessionFile::absentDialog(const QString& name)
{
    QDomElement e = m_document.createElement(QStringLiteral("dialog"));
    e.setAttribute(QStringLiteral("name"), name);
    e.setAttribute(QStringLiteral("show"), 0);
    return e;
}

bool SessionFile::write(const QString& fileName)
{
    ReplacingFile file(fileName);
    if (!file.open()) {
        m_error = file.reason();
        return false;
    }
    const QByteArray text = m_document.toString().toUtf8();
    if (file.write(text) != text.size() || !file.commit()) {
        file.discard();
        m_error = file.reason();
        return false;
    }
    m_error.clear();
    return true;
}

namespace {

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// The encoding of text in two or four bytes a character, told by its byte
// order mark or, without one, by where its first character's zero bytes
// stand (a document starts with a character below 128, and UTF-8 text has
// no zero bytes); empty for anything else.
QString wideEncoding(const QByteArray& bytes)
{
    const auto starts = [&](const char* pattern, int size) { return bytes.startsWith(QByteArray(pattern, size)); };
    const auto zero = [&](int i) { return i < bytes.size() && bytes[i] == 0; };
    if (starts("\xFF\xFE\0\0", 4))
        return QStringLiteral("UTF-32 (little-endian)");
    if (starts("\0\0\xFE\xFF", 4))
        return QStringLiteral("UTF-32 (big-endian)");
    if (starts("\xFF\xFE", 2))
        return QStringLiteral("UTF-16 (little-endian)");
    if (starts("\xFE\xFF", 2))
        return QStringLiteral("UTF-16 (big-endian)");
    if (bytes.size() < 2)
        return QString();
    if (!zero(0) && zero(1) && zero(2) && zero(3))
        return QStringLiteral("UTF-32 (little-endian) without a byte order mark");
    if (zero(0) && zero(1) && zero(2) && !zero(3) && bytes.size() >= 4)
        return QStringLiteral("UTF-32 (big-endian) without a byte order mark");
    if (!zero(0) && zero(1))
        return QStringLiteral("UTF-16 (little-endian) without a byte order mark");
    if (zero(0) && !zero(1))
        return QStringLiteral("UTF-16 (big-endian) without a byte order mark");
    return QString();
}

// True for the characters XML allows in a document: tab, line feed,
// carriage return and all of Unicode from the space on but the surrogates
// and U+FFFE and U+FFFF.
bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The character a numbered reference names, given its digits ("65" or
// "x41"); past the end of Unicode, 0x110000.
char32_t referencedCharacter(const QStringRef& digits)
{
    const bool hex = digits.startsWith(QLatin1Char('x'));
    bool ok = false;
    const uint value = digits.mid(hex ? 1 : 0).toUInt(&ok, hex ? 16 : 10);
    return ok && value <= 0x10FFFF ? char32_t(value) : char32_t(0x110000);
}

// Bytes of the text in UTF-8.
qint64 utf8Bytes(const QString& text)
{
    qint64 bytes = 0;
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    return bytes;
}

QString tooLarge(qint64 bytes)
{
    return QStringLiteral("it holds %1 bytes, more than a session file can (%2)").arg(bytes).arg(SessionFile::MaxBytes);
}

} // namespace

bool SessionFile::read(const QString& fileName)
{
    // A FIFO would keep the open waiting for a writer.
    if (ImageFile::isSpecialFile(fileName)) {
        m_error = QStringLiteral("it is a FIFO, socket or device, not a regular file");
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    // Told before anything is read. A regular file is read at its size (a
    // file grown meanwhile is caught by decode()); what has no size is read
    // up to just past the bound.
    if (file.size() > MaxBytes) {
        m_error = tooLarge(file.size());
        return false;
    }
    QString text;
    {
        // The bytes go before the document is built.
        const QByteArray bytes = file.isSequential() ? file.read(MaxBytes + 1) : file.readAll();
        if (!decode(bytes, &text))
            return false;
    }
    return parseText(text);
}

bool SessionFile::parse(const QByteArray& bytes)
{
    QString text;
    return decode(bytes, &text) && parseText(text);
}

bool SessionFile::decode(const QByteArray& bytes, QString* text)
{
    if (bytes.size() > MaxBytes) {
        m_error = tooLarge(bytes.size());
        return false;
    }
    // The parser is handed the decoded text, so that it reads what the
    // bounds have measured: it would otherwise decode the bytes itself in
    // whatever encoding their declaration names. Sessions are UTF-8; a file
    // that says it is in another encoding is refused rather than misread.
    static const char utf8Mark[] = "\xEF\xBB\xBF";
    const bool marked = bytes.startsWith(utf8Mark);
    const QString wide = wideEncoding(bytes);
    if (!wide.isEmpty()) {
        m_error = QStringLiteral("it is written in %1; a session file is UTF-8").arg(wide);
        return false;
    }
    const QByteArray head = bytes.mid(marked ? 3 : 0, 512);
    if (head.startsWith("<?xml")) {
        const int end = head.indexOf("?>");
        static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const QRegularExpressionMatch m = encoding.match(QString::fromLatin1(end < 0 ? head : head.left(end)));
        const QString name = m.hasMatch() ? m.captured(1) : QString();
        if (m.hasMatch() && name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) != 0) {
            m_error = QStringLiteral("its XML declaration names the encoding \"%1\"; a session file is UTF-8").arg(name);
            return false;
        }
    }
    // Bytes that are no UTF-8 become replacement characters.
    *text = QString::fromUtf8(bytes.constData() + (marked ? 3 : 0), bytes.size() - (marked ? 3 : 0));
    return true;
}

bool SessionFile::withinBounds(const QString& text, qint64* cost, std::vector<WideReference>* wide)
{
    // The markup is counted as the parser will meet it: comments, CDATA
    // sections, processing instructions and quoted attribute values end
    // where the parser ends them, so nothing the parser reads as an element
    // is skipped here. Where the text is not well-formed the parser stops
    // at the same place or sooner.
    const QChar* s = text.constData();
    const qint64 n = text.size();
    const auto at = [&](qint64 i, QLatin1String what) { return text.midRef(int(i), what.size()) == what; };
    const auto after = [&](qint64 from, QLatin1String what) {
        const int k = text.indexOf(what, int(std::min(from, n)));
        return k < 0 ? n : k + what.size();
    };
    const auto refuse = [&](qint64 i, const QString& why) {
        m_error = why + QStringLiteral(" (line %1)").arg(text.leftRef(int(std::min(i, n))).count(QLatin1Char('\n')) + 1);
        return false;
    };
    const auto notWellFormed = [&](qint64 i) { return refuse(i, QStringLiteral("it is not well-formed XML")); };
    // The references in text or an attribute value from `from` to `to`. The
    // parser makes a node of each reference to an entity it does not know;
    // sessions refer to none: they have only the five that XML defines and
    // numbered characters, which become part of their text. The parser takes
    // a number as it comes, cut to 16 bits: one that names no character XML
    // allows is refused here, and one beyond 16 bits is noted, so that it is
    // handed to the parser as the character itself.
    const auto plainReferences = [&](qint64 from, qint64 to) {
        // Searched within the range only: a search to the end of the text
        // for each of many texts would take time growing with their square.
        const QChar amp(QLatin1Char('&'));
        for (qint64 k = std::find(s + from, s + to, amp) - s; k < to; k = std::find(s + k + 1, s + to, amp) - s) {
            qint64 semicolon = k + 1;
            while (semicolon < to && (s[semicolon].isLetterOrNumber() || s[semicolon] == QLatin1Char('#')
                                      || s[semicolon] == QLatin1Char('_') || s[semicolon] == QLatin1Char('-')
                                      || s[semicolon] == QLatin1Char('.') || s[semicolon] == QLatin1Char(':')))
                ++semicolon;
            if (semicolon >= to || s[semicolon] != QLatin1Char(';'))
                return notWellFormed(k);
            const QStringRef name = text.midRef(int(k + 1), int(semicolon - k - 1));
            static const QRegularExpression number(QStringLiteral("^#([0-9]+|x[0-9A-Fa-f]+)$"));
            if (name == QLatin1String("amp") || name == QLatin1String("lt") || name == QLatin1String("gt")
                || name == QLatin1String("quot") || name == QLatin1String("apos"))
                continue;
            if (number.match(name).hasMatch()) {
                const char32_t c = referencedCharacter(name.mid(1));
                if (!isXmlCharacter(c))
                    return refuse(k, QStringLiteral("it refers to the character \"&%1;\", which XML does not have")
                                         .arg(name.left(64)));
                if (c > 0xFFFF)
                    wide->push_back({k, semicolon + 1, c});
                continue;
            }
            return refuse(k, QStringLiteral("it refers to the entity \"&%1;\", which a session file does not have")
                                 .arg(name.left(64)));
        }
        return true;
    };
    const auto longText = [&](qint64 from, qint64 to) {
        if (to - from <= MaxTextLength)
            return false;
        refuse(from, QStringLiteral("one of its texts holds %1 characters, more than a session file gives one (%2)")
                         .arg(to - from)
                         .arg(MaxTextLength));
        return true;
    };
    qint64 elements = 0;
    qint64 attributes = 0;
    qint64 texts = 0; // text, CDATA, comments, processing instructions
    int depth = 0;
    qint64 i = 0;
    while (i < n) {
        if (s[i] != QLatin1Char('<')) {
            const int next = text.indexOf(QLatin1Char('<'), int(i));
            const qint64 end = next < 0 ? n : next;
            // Text of white space only is left out of the document.
            while (i < end && isSpace(s[i]))
                ++i;
            if (i < end)
                ++texts;
            if (!plainReferences(i, end) || longText(i, end))
                return false;
            i = end;
        } else if (at(i, QLatin1String("<!--"))) {
            const qint64 from = i;
            i = after(i + 4, QLatin1String("-->"));
            if (longText(from, i))
                return false;
            ++texts;
        } else if (at(i, QLatin1String("<![CDATA["))) {
            const qint64 from = i;
            i = after(i + 9, QLatin1String("]]>"));
            if (longText(from, i))
                return false;
            ++texts;
        } else if (at(i, QLatin1String("<?"))) {
            const qint64 from = i;
            i = after(i + 2, QLatin1String("?>"));
            if (longText(from, i))
                return false;
            ++texts;
        } else if (at(i, QLatin1String("<!"))) {
            // The document type: a name and perhaps where its declarations
            // are. Declarations of its own may define entities that expand
            // to further elements; sessions have none.
            qint64 k = i + 2;
            QChar quote;
            for (; k < n && !(quote.isNull() && s[k] == QLatin1Char('>')); ++k) {
                if (!quote.isNull()) {
                    if (s[k] == quote)
                        quote = QChar();
                } else if (s[k] == QLatin1Char('"') || s[k] == QLatin1Char('\'')) {
                    quote = s[k];
                } else if (s[k] == QLatin1Char('[')) {
                    return refuse(k, QStringLiteral("its document type declares entities or elements of its own, "
                                                    "which a session file does not"));
                }
            }
            i = k + 1;
        } else if (at(i, QLatin1String("</"))) {
            if (--depth < 0)
                return notWellFormed(i);
            i = after(i + 2, QLatin1String(">"));
        } else {
            ++elements;
            if (++depth > MaxDepth)
                return refuse(i, QStringLiteral("its elements nest more than %1 levels deep, deeper than a session "
                                                "file can")
                                     .arg(MaxDepth));
            const auto nameChar = [&](qint64 k) {
                const QChar c = s[k];
                return !isSpace(c) && c != QLatin1Char('>') && c != QLatin1Char('/') && c != QLatin1Char('<') &&
                       c != QLatin1Char('=') && c != QLatin1Char('"') && c != QLatin1Char('\'');
            };
            qint64 k = i + 1;
            while (k < n && nameChar(k))
                ++k;
            if (k == i + 1)
                return notWellFormed(k);
            int own = 0;
            for (;;) {
                while (k < n && isSpace(s[k]))
                    ++k;
                if (k >= n)
                    break; // cut short: the parser says so
                if (s[k] == QLatin1Char('>')) {
                    ++k;
                    break;
                }
                if (at(k, QLatin1String("/>"))) {
                    --depth;
                    k += 2;
                    break;
                }
                // name = "value" or 'value'
                const qint64 name = k;
                while (k < n && nameChar(k))
                    ++k;
                if (k == name)
                    return notWellFormed(k);
                while (k < n && isSpace(s[k]))
                    ++k;
                if (k >= n || s[k] != QLatin1Char('='))
                    return notWellFormed(k);
                ++k;
                while (k < n && isSpace(s[k]))
                    ++k;
                if (k >= n || (s[k] != QLatin1Char('"') && s[k] != QLatin1Char('\'')))
                    return notWellFormed(k);
                const int close = text.indexOf(s[k], int(k + 1));
                if (!plainReferences(k + 1, close < 0 ? n : close) || longText(k + 1, close < 0 ? n : close))
                    return false;
                k = close < 0 ? n : close + 1;
                ++attributes;
                if (++own > MaxAttributes)
                    return refuse(name, QStringLiteral("an element has more than %1 attributes, more than a session "
                                                       "file gives one")
                                            .arg(MaxAttributes));
            }
            i = k;
        }
    }
    *cost = 2 * n + ElementCost * elements + AttributeCost * attributes + TextCost * texts;
    if (*cost > MaxDocumentBytes) {
        m_error = QStringLiteral("its %1 elements, %2 attributes and %3 texts would take about %4 MB as a document, "
                                 "more than a session file can (%5 MB)")
                      .arg(elements)
                      .arg(attributes)
                      .arg(texts)
                      .arg(*cost >> 20)
                      .arg(MaxDocumentBytes >> 20);
        return false;
    }
    return true;
}

bool SessionFile::parseText(const QString& text)
{
    qint64 cost = 0;
    std::vector<WideReference> wide;
    if (!withinBounds(text, &cost, &wide))
        return false;
    // Characters beyond 16 bits as the characters themselves, in the two
    // halves the text holds them in; the text gets shorter, so the estimate
    // holds.
    QString whole;
    if (!wide.empty()) {
        whole.reserve(text.size());
        qint64 from = 0;
        for (const WideReference& r : wide) {
            whole.append(text.midRef(int(from), int(r.from - from)));
            const uint c = r.character;
            whole.append(QChar::highSurrogate(c)).append(QChar::lowSurrogate(c));
            from = r.to;
        }
        whole.append(text.midRef(int(from)));
    }
    {
        // The parser cannot give back what it had built when an allocation
        // fails half-way: the memory stays taken, and the program's other
        // threads then fail for lack of it. So the memory the document will
        // take is asked for first, and given back before it is built; when
        // it cannot be had, std::bad_alloc reaches the caller before any
        // parsing.
        char* volatile room = new char[size_t(cost)];
        delete[] room;
    }
    QString message;
    int line = 0;
    int column = 0;
    QDomDocument document;
    if (!document.setContent(wide.empty() ? text : whole, &message, &line, &column)) {
        m_error = QStringLiteral("%1 at line %2, column %3")
                      .arg(message, QString::number(line), QString::number(column));
        return false;
    }
    m_document = document;
    m_error.clear();
    findSections();
    if (!namesOnlyPaths()) {
        m_document = QDomDocument();
        findSections();
        return false;
    }
    return true;
}

bool SessionFile::namesOnlyPaths()
{
    // The line is the parser's, of the element that holds the name.
    const auto refuse = [&](const QString& where, const QDomElement& holder, qint64 bytes) {
        m_error = QStringLiteral("%1 names a file of %2 bytes, longer than a path can be (%3 bytes) (line %4)")
                      .arg(where)
                      .arg(bytes)
                      .arg(MaxPathBytes)
                      .arg(holder.lineNumber());
        return false;
    };
    const std::vector<QDomElement> palettes = elements(m_palettes, QStringLiteral("palette"));
    for (size_t k = 0; k < palettes.size(); ++k) {
        if (palettes[k].attribute(QStringLiteral("saved")) != QLatin1String("1"))
            continue; // entries, not a name
        const qint64 bytes = utf8Bytes(palettes[k].text());
        if (bytes > MaxPathBytes)
            return refuse(QStringLiteral("palette %1").arg(k + 1), palettes[k], bytes);
    }
    const std::vector<QDomElement> stacks = elements(m_stacks, QStringLiteral("stack"));
    for (size_t s = 0; s < stacks.size(); ++s) {
        const QDomNodeList files = stacks[s].elementsByTagName(QStringLiteral("file"));
        for (int f = 0; f < files.size(); ++f) {
            const QDomElement file = files.item(f).toElement();
            const qint64 bytes = utf8Bytes(file.text());
            if (bytes <= MaxPathBytes)
                continue;
            QString where = QStringLiteral("stack %1").arg(s + 1);
            const QDomElement point = file.parentNode().toElement();
            if (point.tagName() == QLatin1String("timepoint")) {
                const QDomNodeList points = stacks[s].elementsByTagName(QStringLiteral("timepoint"));
                for (int t = 0; t < points.size(); ++t)
                    if (points.item(t) == point)
                        where += QStringLiteral(", time point %1,").arg(t + 1);
            }
            return refuse(where, file, bytes);
        }
    }
    return true;
}

void SessionFile::findSections()
{
    m_dialogs = m_palettes = m_stacks = QDomElement();
    for (QDomElement e = m_document.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        const QString name = e.attribute(QStringLiteral("name"));
        qDebug("%s \t %s", qPrintable(e.tagName()), qPrintable(name));
        if (name == QLatin1String("Gelk"))
            m_dialogs = e;
        else if (name == QLatin1String("Palettes"))
            m_palettes = e;
        else if (name == QLatin1String("Stacks"))
            m_stacks = e;
    }
}

std::vector<QDomElement> SessionFile::elements(const QDomElement& section, const QString& tag)
{
    std::vector<QDomElement> list;
    if (section.isNull())
        return list;
    const QDomNodeList nodes = section.elementsByTagName(tag);
    list.reserve(size_t(nodes.count()));
    for (int i = 0; i < nodes.count(); ++i)
        list.push_back(nodes.at(i).toElement());
    return list;
}

QPoint SessionFile::dialogPosition(const QDomElement& dialog, const QSize& desktop)
{
    int x = dialog.attribute(QStringLiteral("x"), QStringLiteral("0")).toInt();
    int y = dialog.attribute(QStringLiteral("y"), QStringLiteral("0")).toInt();
    if (x > desktop.width())
        x = desktop.width() / 2;
    if (y > desktop.height())
        y = desktop.height() / 2;
    return QPoint(x, y);
}

bool SessionFile::shown(const QDomElement& dialog)
{
    return dialog.attribute(QStringLiteral("show"), QStringLiteral("0")).toInt() != 0;
}

void SessionFile::mapPaletteIndices(QDomElement& stack, const std::vector<int>& newIndex)
{
    for (QDomElement c = stack.firstChildElement(QStringLiteral("channel")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("channel"))) {
        bool ok = false;
        const int stored = c.attribute(QStringLiteral("palette"), QStringLiteral("0")).toInt(&ok);
        int mapped = -1;
        if (ok && stored >= 0 && size_t(stored) < newIndex.size())
            mapped = newIndex[size_t(stored)];
        c.setAttribute(QStringLiteral("palette"), mapped);
    }
}

QString SessionFile::notRestoredText(const QString& fileName, const QStringList& skipped)
{
    // A long reason (the messages of every file of a stack) is cut in its
    // middle, so that each entry stays a line or two.
    const int longest = 300;
    QStringList lines;
    for (int i = 0; i < skipped.size() && i < NotRestoredLines; ++i)
        lines << Prompter::shown(skipped.at(i), longest, 1);
    if (skipped.size() > NotRestoredLines)
        lines << QStringLiteral("and %1 more").arg(skipped.size() - NotRestoredLines);
    return QStringLiteral("Not everything in ") + fileName + QStringLiteral(" was restored:\n") +
           lines.join(QLatin1Char('\n'));
}
