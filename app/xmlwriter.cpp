/*
 * Turns tag and text calls into characters on a text stream. The calls share the current
 * indentation and a flag telling whether the line is still empty: a tag first writes the
 * indentation if it is due, then itself, then a line break when autoNewLine is on. Names of open
 * and close tags are not matched, so the caller must pair them.
 */
#include "app/xmlwriter.h"

#include <QTextCodec>

XmlWriter::XmlWriter(QIODevice* device, QTextCodec* codec)
    : out(device)
{
    if (codec == nullptr) {
        out.setCodec("UTF-8");
        return;
    }
    out.setCodec(codec);
    // Goes straight to the stream, so atBeginningOfLine stays true, which fits because the
    // declaration ends its own line.
    out << "<?xml version=\"1.0\" encoding=\"" << escape(QString::fromLatin1(codec->name())) << "\"?>\n";
}

XmlWriter::~XmlWriter()
{
    if (autoNewLine && !atBeginningOfLine)
        out << '\n';
    out.flush();
}

QString XmlWriter::escape(const QString& text)
{
    QString s = text;
    // The ampersand must go first: done later, it would turn an &quot; made here into &amp;quot;.
    s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    s.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return s;
}

void XmlWriter::write(const QString& text)
{
    // Empty text must leave atBeginningOfLine alone, or the next tag would lose its indentation.
    if (text.isEmpty())
        return;
    out << text;
    atBeginningOfLine = false;
}

void XmlWriter::writePendingIndent()
{
    if (atBeginningOfLine && !indentStr.isEmpty()) {
        out << indentStr;
        atBeginningOfLine = false;
    }
}

QString XmlWriter::openTag(const QString& name, const Attributes& attributes) const
{
    QString tag = QLatin1Char('<') + name;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        tag += QLatin1Char(' ') + it.key() + QStringLiteral("=\"") + escape(it.value()) + QLatin1Char('"');
    return tag;
}

void XmlWriter::writeRaw(const QString& text)
{
    write(text);
}

void XmlWriter::writeString(const QString& text)
{
    write(escape(text));
}

void XmlWriter::writeOpenTag(const QString& name, const Attributes& attributes)
{
    writePendingIndent();
    write(openTag(name, attributes) + QLatin1Char('>'));
    // Added after the tag, so only what follows stands deeper. Closing removes the size in force
    // at that time, so changing the size between the two leaves the indentation uneven.
    indentStr += QString(indentSize, QLatin1Char(' '));
    if (autoNewLine)
        newLine();
}

void XmlWriter::writeCloseTag(const QString& name)
{
    // A close without an open leaves the indentation at none.
    indentStr.chop(std::min(indentSize, int(indentStr.size())));
    writePendingIndent();
    write(QStringLiteral("</") + name + QLatin1Char('>'));
    if (autoNewLine)
        newLine();
}

void XmlWriter::writeAtomTag(const QString& name, const Attributes& attributes)
{
    writePendingIndent();
    write(openTag(name, attributes) + QStringLiteral("/>"));
    if (autoNewLine)
        newLine();
}

void XmlWriter::writeTaggedString(const QString& name, const QString& text, const Attributes& attributes)
{
    writePendingIndent();
    write(openTag(name, attributes) + QLatin1Char('>') + escape(text) + QStringLiteral("</") + name +
          QLatin1Char('>'));
    if (autoNewLine)
        newLine();
}

void XmlWriter::newLine()
{
    out << '\n';
    atBeginningOfLine = true;
}
