#pragma once
// A SAX handler that turns the elements of a parsed document into a tree of
// items: each element an item (qualified name, namespace URI) under the item
// of the element it stands in, with one child per attribute (its qualified
// name and namespace URI; the value is not shown).
//
// The tree widget is made by the handler without a parent; whoever takes
// it from treeWidget() owns it. No part of the program uses the handler.

#include <QString>
#include <QXmlDefaultHandler>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

class XmlTreeHandler : public QXmlDefaultHandler
{
public:
    XmlTreeHandler();
    ~XmlTreeHandler() override;

    bool startDocument() override;
    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
                      const QXmlAttributes& attributes) override;
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override;

    QTreeWidget* treeWidget() const { return m_tree; }

private:
    QTreeWidget* m_tree;
    QString m_text;
    std::vector<QTreeWidgetItem*> m_open;
};
