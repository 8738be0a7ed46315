/*
 * Builds the tree while the parser runs, with m_open as the stack of elements not yet closed. A
 * start tag pushes its item and an end tag pops one, so the back of the stack is the parent of the
 * next element.
 */
#include "app/xmltreehandler.h"

#include <QTreeWidget>
#include <cstdio>

XmlTreeHandler::XmlTreeHandler()
    : m_tree(new QTreeWidget())
{
    m_tree->setColumnCount(2);
    m_tree->setHeaderHidden(true);
}

XmlTreeHandler::~XmlTreeHandler() = default;

bool XmlTreeHandler::startDocument()
{
    m_text.clear();
    return true;
}

bool XmlTreeHandler::startElement(const QString& namespaceURI, const QString&, const QString& qName,
                                  const QXmlAttributes& attributes)
{
    std::printf("%s %d\n", qPrintable(qName), attributes.count());
    std::fflush(stdout);
    const QStringList columns{qName, namespaceURI};
    // With no element open, the item goes to the top level of the tree.
    QTreeWidgetItem* item = m_open.empty() ? new QTreeWidgetItem(m_tree, columns)
                                           : new QTreeWidgetItem(m_open.back(), columns);
    m_open.push_back(item);
    item->setExpanded(true);
    for (int i = 0; i < attributes.count(); ++i)
        new QTreeWidgetItem(item, QStringList{attributes.qName(i), attributes.uri(i)});
    return true;
}

bool XmlTreeHandler::endElement(const QString&, const QString&, const QString&)
{
    // Guards pop_back, which is undefined on an empty vector.
    if (!m_open.empty())
        m_open.pop_back();
    return true;
}
