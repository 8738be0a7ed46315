// The XML writer's text byte for byte, and the tree the SAX handler builds.
#include "app/xmltreehandler.h"
#include "app/xmlwriter.h"

#include <QBuffer>
#include <QTextCodec>
#include <QTreeWidget>
#include <QXmlSimpleReader>
#include <gtest/gtest.h>

namespace {

template <typename Write>
QByteArray written(QTextCodec* codec, Write write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer's destructor can still write the end of a line, so the scope closes before
        // the bytes are taken. The buffer is declared outside it because it must outlive the
        // writer.
        XmlWriter writer(&buffer, codec);
        write(writer);
    }
    return buffer.data();
}

} // namespace

TEST(XmlWriter, WritesIndentedTagsWithSortedEscapedAttributes)
{
    const QByteArray text = written(nullptr, [](XmlWriter& w) {
        w.setAutoNewLine(true);
        // Given with version first; the output has name first, as attributes are sorted by name.
        // The value holds all five characters that XML escapes.
        w.writeOpenTag("session", {{"version", "1"}, {"name", "a<b> & \"c\" 'd'"}});
        w.writeAtomTag("stack", {{"z", "3"}, {"x", "1"}});
        w.writeOpenTag("palette");
        w.writeTaggedString("entry", "0 < 1 & 2 > 1", {{"i", "0"}});
        w.writeCloseTag("palette");
        w.writeCloseTag("session");
    });
    EXPECT_EQ(text.toStdString(),
              "<session name=\"a&lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;\" version=\"1\">\n"
              "    <stack x=\"1\" z=\"3\"/>\n"
              "    <palette>\n"
              "        <entry i=\"0\">0 &lt; 1 &amp; 2 &gt; 1</entry>\n"
              "    </palette>\n"
              "</session>\n");
}

TEST(XmlWriter, IndentsOnlyBeforeTheFirstTagOfALine)
{
    const QByteArray text = written(nullptr, [](XmlWriter& w) {
        // Automatic line ends are still off here, so the output breaks only where newLine is
        // called.
        w.setIndentSize(2);
        w.writeOpenTag("a");
        w.newLine();
        w.writeString("x&y");        // text is never indented
        w.writeAtomTag("b");          // nor a tag after it on the line
        w.newLine();
        w.writeAtomTag("c");
        w.writeRaw("<!-- raw & -->"); // raw text stays as it is
        w.newLine();
        w.writeCloseTag("a");
        w.writeCloseTag("z");         // one close too many: no indentation below none
        w.newLine();
        w.writeAtomTag("d");
        // Set after the tag d was written, so no line end follows that tag and "tail" lands on the
        // same line.
        w.setAutoNewLine(true);
        w.writeString("tail");        // the destructor ends this line
    });
    EXPECT_EQ(text.toStdString(), "<a>\nx&amp;y<b/>\n  <c/><!-- raw & -->\n</a></z>\n<d/>tail\n");
}

TEST(XmlWriter, DeclarationNamesTheCodecAndTheTextUsesIt)
{
    const QByteArray latin1 = written(QTextCodec::codecForName("ISO-8859-1"),
                                      [](XmlWriter& w) { w.writeTaggedString("name", QString::fromUtf8("Zürich")); });
    // The declaration ends its line although automatic line ends are off. The u umlaut is the
    // single byte FC in Latin-1, against C3 BC in the UTF-8 text below.
    EXPECT_EQ(latin1, QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<name>Z\xfcrich</name>"));
    const QByteArray utf8 = written(nullptr, [](XmlWriter& w) { w.writeString(QString::fromUtf8("Zürich")); });
    EXPECT_EQ(utf8, QByteArray("Z\xc3\xbcrich"));
    // Without a codec there is no declaration, and the destructor adds no line end when nothing
    // was written.
    EXPECT_TRUE(written(nullptr, [](XmlWriter&) {}).isEmpty());
}

TEST(XmlTreeHandler, ElementsBecomeNestedItemsWithTheirAttributes)
{
    const QByteArray xml = "<session xmlns:g=\"urn:gelk\"><stack g:id=\"1\" name=\"s\"><file/></stack>"
                           "<g:palette/></session>";
    QBuffer buffer;
    buffer.setData(xml);
    QXmlInputSource source(&buffer);
    QXmlSimpleReader reader;
    // Namespace processing makes the reader resolve the prefix g, which is where the "urn:gelk" in
    // the second column comes from.
    reader.setFeature("http://xml.org/sax/features/namespaces", true);
    XmlTreeHandler handler;
    // The reader keeps a plain pointer and does not own the handler, which has to live until the
    // parse is over.
    reader.setContentHandler(&handler);
    ASSERT_TRUE(reader.parse(source));

    // The caller takes over the tree; its items belong to it and are deleted with it, so the item
    // pointers below hold only while it lives.
    std::unique_ptr<QTreeWidget> tree(handler.treeWidget());
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* session = tree->topLevelItem(0);
    EXPECT_EQ(session->text(0), "session");
    EXPECT_TRUE(session->isExpanded());
    // The two are stack and g:palette. The xmlns:g declaration is no item, unlike the ordinary
    // attributes of stack.
    ASSERT_EQ(session->childCount(), 2);
    QTreeWidgetItem* stack = session->child(0);
    EXPECT_EQ(stack->text(0), "stack");
    // Two attributes, then the element inside, in document order.
    ASSERT_EQ(stack->childCount(), 3);
    EXPECT_EQ(stack->child(0)->text(0), "g:id");
    EXPECT_EQ(stack->child(0)->text(1), "urn:gelk");
    EXPECT_EQ(stack->child(1)->text(0), "name");
    EXPECT_EQ(stack->child(2)->text(0), "file");
    EXPECT_EQ(stack->child(2)->childCount(), 0);
    EXPECT_EQ(session->child(1)->text(0), "g:palette");
    EXPECT_EQ(session->child(1)->text(1), "urn:gelk");
}
