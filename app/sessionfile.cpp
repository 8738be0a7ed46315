#include "app/sessionfile.h"

#include "imagefile/replacingfile.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QDebug>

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

bool SessionFile::read(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    // Told before anything is read. A regular file is read at its size (a
    // file grown meanwhile is caught by parse()); what has no size is read
    // up to just past the bound.
    if (file.size() > MaxBytes) {
        m_error = QStringLiteral("it holds %1 bytes, more than a session file can (%2)").arg(file.size()).arg(MaxBytes);
        return false;
    }
    return parse(file.isSequential() ? file.read(MaxBytes + 1) : file.readAll());
}

bool SessionFile::withinBounds(const QByteArray& text)
{
    if (text.size() > MaxBytes) {
        m_error = QStringLiteral("it holds %1 bytes, more than a session file can (%2)").arg(text.size()).arg(MaxBytes);
        return false;
    }
    // The stream reader keeps its open elements in a list of its own, so
    // any depth is counted safely. It is given the text decoded as the DOM
    // parser decodes a file without declaration (bytes that are no UTF-8
    // become replacement characters there too).
    QXmlStreamReader reader(QString::fromUtf8(text));
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxDepth) {
            m_error = QStringLiteral("its elements nest more than %1 levels deep (at line %2), deeper than a session "
                                     "file can")
                          .arg(MaxDepth)
                          .arg(reader.lineNumber());
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError()) {
        m_error = QStringLiteral("%1 at line %2, column %3")
                      .arg(reader.errorString())
                      .arg(reader.lineNumber())
                      .arg(reader.columnNumber());
        return false;
    }
    return true;
}

bool SessionFile::parse(const QByteArray& text)
{
    if (!withinBounds(text))
        return false;
    QString message;
    int line = 0;
    int column = 0;
    QDomDocument document;
    if (!document.setContent(text, &message, &line, &column)) {
        m_error = QStringLiteral("%1 at line %2, column %3").arg(message).arg(line).arg(column);
        return false;
    }
    m_document = document;
    m_error.clear();
    findSections();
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
    // A long reason (the messages of every file of a stack) is cut, so that
    // each entry stays a line or two.
    const int longest = 300;
    QStringList lines;
    for (int i = 0; i < skipped.size() && i < NotRestoredLines; ++i) {
        QString line = skipped.at(i);
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (line.size() > longest)
            line = line.left(longest) + QStringLiteral(" ...");
        lines << line;
    }
    if (skipped.size() > NotRestoredLines)
        lines << QStringLiteral("and %1 more").arg(skipped.size() - NotRestoredLines);
    return QStringLiteral("Not everything in ") + fileName + QStringLiteral(" was restored:\n") +
           lines.join(QLatin1Char('\n'));
}
