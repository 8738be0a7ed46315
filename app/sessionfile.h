#pragma once
// The session file: an XML document of type "GELK" with the root "session"
// and three sections, "Gelk" (the dialogs), "Palettes" and "Stacks". This
// class builds, writes, reads and takes apart such a document; the
// application fills it and restores from it (gelkappsession.cpp).

#include <QDomDocument>
#include <QDomElement>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

class SessionFile
{
public:
    // The dialogs a session records, in the order they are written.
    static const QStringList& dialogNames();
    // A name with ".glk" appended unless it ends so (in any case).
    static QString withExtension(const QString& name);

    // ------------------------------------------------------------ writing
    // An empty session: doctype, root and the three empty sections.
    SessionFile();
    QDomDocument& document() { return m_document; }
    QDomElement dialogSection() const { return m_dialogs; }
    QDomElement paletteSection() const { return m_palettes; }
    QDomElement stackSection() const { return m_stacks; }
    // A "dialog" element for a dialog that does not exist: name and show 0.
    QDomElement absentDialog(const QString& name);
    // Writes the document as UTF-8 text, replacing the file only once the
    // whole text is written. False, with errorString(), when the file cannot
    // be written completely (an existing file is then left as it was).
    bool write(const QString& fileName);

    // ------------------------------------------------------------ reading
    // Bounds of what is parsed, measured on the very text the parser is
    // given. What the program writes stays far below each of them: it
    // writes UTF-8 without an XML declaration; the deepest element it writes
    // (a palette channel of a time frame's action in the movie maker's
    // element) is 6 levels down and its element of most attributes (a key
    // frame) has 16; a session of 255 channels, every dialog and a thousand
    // palettes of 4096 entries written inline (16 bytes an entry, 64 MiB
    // together) takes well under half of MaxBytes and, as a document, a
    // fraction of MaxDocumentBytes, as does one of a hundred thousand stack
    // files (one element each).
    //  - The DOM parser descends once per level on the stack: tens of
    //    thousands of levels overflow it.
    //  - Telling repeated attributes apart takes time that grows with the
    //    square of the attributes of one element.
    //  - Each element, attribute and text costs the document hundreds of
    //    bytes, so a file of small elements takes fifty to ninety times its
    //    size as a document: its cost is estimated before it is built.
    static constexpr qint64 MaxBytes = qint64(128) << 20;
    static constexpr int MaxDepth = 256;
    static constexpr int MaxAttributes = 64;
    static constexpr qint64 MaxDocumentBytes = qint64(512) << 20;
    // Characters of one text (or CDATA section, comment or processing
    // instruction). The longest text the program writes is a palette of
    // 65536 entries written inline (under 1.6 million characters) or a depth
    // curve (under 14 characters a layer); a file name is a few hundred.
    // One text of a hundred million characters took the restore a quarter of
    // a minute before it could say anything.
    static constexpr qint64 MaxTextLength = qint64(16) << 20;
    // Bytes of a file name, as UTF-8: the longest path the system takes.
    // A session that names a longer file is refused where it is read,
    // rather than asked about as a missing file.
    static constexpr qint64 MaxPathBytes = 4096;
    // What the DOM takes for each node, as measured with Qt 5.15 on a
    // 64-bit system and rounded up; strings take two bytes a character.
    static constexpr qint64 ElementCost = 256;
    static constexpr qint64 AttributeCost = 512;
    static constexpr qint64 TextCost = 256;

    // Reads and parses the file and finds its sections (missing ones stay
    // null). False, with errorString(), when the file cannot be read or is
    // not a regular file (a FIFO is never opened), names
    // an encoding other than UTF-8, is beyond one of the bounds above, is
    // not well-formed XML, refers to a numbered character XML does not have
    // or names a stack or palette file longer than MaxPathBytes (saying
    // which and on what line). Allocation failures (std::bad_alloc) reach the
    // caller.
    bool read(const QString& fileName);
    // Parses bytes as read() parses a file.
    bool parse(const QByteArray& bytes);

    // Every element of the tag inside a section, at any depth, in document
    // order (none for a null section).
    static std::vector<QDomElement> elements(const QDomElement& section, const QString& tag);
    // Where a "dialog" element puts its dialog: x and y (0 when missing or not
    // a number), each halved to the middle of the desktop when beyond it.
    static QPoint dialogPosition(const QDomElement& dialog, const QSize& desktop);
    // True when the element's show attribute (default 0) reads other than 0.
    static bool shown(const QDomElement& dialog);
    // The palette indices of a stack's "channel" elements count in the
    // session's own palette list; newIndex[k] is where session palette k now
    // stands in the application's list (-1: it was not loaded). Indices that
    // name a loaded session palette are rewritten to that place; any other
    // becomes -1, which names no palette.
    static void mapPaletteIndices(QDomElement& stack, const std::vector<int>& newIndex);

    // The text of the one message that names what a session did not
    // restore: the first few entries, one line each, and how many more there
    // are, so that the box fits on the screen however many there are.
    static QString notRestoredText(const QString& fileName, const QStringList& skipped);
    static constexpr int NotRestoredLines = 12;

    QString errorString() const { return m_error; }

private:
    void findSections();
    // The text the parser is given: the bytes as UTF-8 (without a byte
    // order mark). False, with the reason in m_error, when they are larger
    // than MaxBytes, say they are in another encoding or are in UTF-16 or
    // UTF-32 (named, with or without a byte order mark).
    bool decode(const QByteArray& bytes, QString* text);
    // A reference to a character beyond 16 bits: where it stands in the
    // text (from its '&' to just past its ';') and the character.
    struct WideReference {
        qint64 from;
        qint64 to;
        char32_t character;
    };
    // False, with the reason in m_error, when the text nests deeper, has an
    // element of more attributes or a longer text, or would make a larger
    // document than the bounds, declares entities of its own, refers to any
    // entity but the five that XML defines or to a numbered character XML
    // does not have, or is not well-formed where the counting needs it to
    // be; *cost is the estimate of the memory the document takes, and *wide
    // lists the references to characters beyond 16 bits in text order. One
    // pass, without recursion.
    bool withinBounds(const QString& text, qint64* cost, std::vector<WideReference>* wide);
    bool parseText(const QString& text);
    // False, with the reason in m_error, when a stack's "file" or a saved
    // palette names a file longer than MaxPathBytes.
    bool namesOnlyPaths();

    QDomDocument m_document;
    QDomElement m_dialogs;
    QDomElement m_palettes;
    QDomElement m_stacks;
    QString m_error;
};
