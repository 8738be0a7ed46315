#pragma once
// Writes indented XML text to a device: tags with their attributes (in the
// order of their names), escaped text, and raw text. The indentation of the
// open elements is written before the first tag of a line.
//
// No part of the program writes its files through it: sessions use the DOM.

#include <QMap>
#include <QString>
#include <QTextStream>

class QIODevice;
class QTextCodec;

class XmlWriter
{
public:
    typedef QMap<QString, QString> Attributes;

    // With a codec the text is encoded by it and the XML declaration naming
    // it comes first, on its own line; without one the text is UTF-8 and
    // has no declaration.
    explicit XmlWriter(QIODevice* device, QTextCodec* codec = nullptr);
    // Ends the last line when autoNewLine is on and the line is not empty.
    ~XmlWriter();

    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    void writeRaw(const QString& text);
    void writeString(const QString& text);
    void writeOpenTag(const QString& name, const Attributes& attributes = Attributes());
    void writeCloseTag(const QString& name);
    void writeAtomTag(const QString& name, const Attributes& attributes = Attributes());
    void writeTaggedString(const QString& name, const QString& text, const Attributes& attributes = Attributes());
    void newLine();

    void setIndentSize(int size) { indentSize = size < 0 ? 0 : size; }
    void setAutoNewLine(bool on) { autoNewLine = on; }

    // &, >, <, " and ' as entities, in that order.
    static QString escape(const QString& text);

private:
    void writePendingIndent();
    void write(const QString& text);
    QString openTag(const QString& name, const Attributes& attributes) const;

    QTextStream out;
    QString indentStr;
    int indentSize = 4;
    bool autoNewLine = false;
    bool atBeginningOfLine = true;
};
