/*
 * Paints the program's small pictures in code instead of loading image files, and keeps each
 * result for the life of the application. A lookup goes first to one hash shared by the callers;
 * on a miss the name is matched against a fixed chain of drawings and the result is stored. The
 * hash holds QPixmaps, so lookups need a running GUI application and belong to its main thread.
 */
#include "bench/kalvernimages.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap blank(int w, int h)
{
    QPixmap p(w, h);
    // A new QPixmap has undefined contents; without the fill, stray pixels could show around the
    // drawing.
    p.fill(Qt::transparent);
    return p;
}

void page(QPainter& g)
{
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(Qt::white);
    g.drawPolygon(QPolygon({QPoint(4, 2), QPoint(14, 2), QPoint(18, 6), QPoint(18, 20), QPoint(4, 20)}));
}

QPixmap draw(const QString& name)
{
    if (name == QLatin1String("Gadget.png")) {
        // A histogram gadget: bars under a curve.
        QPixmap p = blank(134, 142);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setBrush(QColor(30, 30, 60));
        g.setPen(Qt::NoPen);
        g.drawRoundedRect(2, 2, 130, 138, 14, 14);
        const int bars[] = {20, 45, 80, 110, 90, 60, 35, 15};
        // Each bar stands on y = 128 and is 12 wide with a gap of 2: bar 3 is 110 high, starts at
        // x = 54 and reaches up to y = 18. The hues run from 0 to 203.
        for (int i = 0; i < 8; ++i) {
            g.setBrush(QColor::fromHsv(29 * i % 256, 200, 255));
            g.drawRect(12 + i * 14, 128 - bars[i], 12, bars[i]);
        }
        g.setPen(QPen(Qt::white, 3));
        QPainterPath curve(QPointF(12, 118));
        curve.cubicTo(50, 0, 80, 0, 124, 118);
        // The last bar's brush is still set and would fill the area under the curve.
        g.setBrush(Qt::NoBrush);
        g.drawPath(curve);
        return p;
    }
    QPixmap p = blank(22, 22);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("filenew")) {
        page(g);
    } else if (name == QLatin1String("fileopen")) {
        g.setPen(QPen(Qt::black, 1));
        g.setBrush(QColor(230, 200, 90));
        g.drawRect(2, 6, 17, 13);
        g.drawRect(2, 4, 7, 3);
    } else if (name == QLatin1String("filesave")) {
        g.setPen(QPen(Qt::black, 1));
        g.setBrush(QColor(60, 90, 170));
        g.drawRect(3, 3, 16, 16);
        g.setBrush(Qt::white);
        g.drawRect(6, 3, 10, 6);
    } else if (name == QLatin1String("print")) {
        g.setPen(QPen(Qt::black, 1));
        g.setBrush(Qt::lightGray);
        g.drawRect(2, 9, 18, 8);
        g.setBrush(Qt::white);
        g.drawRect(6, 3, 10, 6);
        g.drawRect(6, 15, 10, 5);
    } else if (name == QLatin1String("undo") || name == QLatin1String("redo")) {
        g.setPen(QPen(QColor(30, 110, 30), 3));
        QPainterPath arc(QPointF(5, 12));
        arc.cubicTo(5, 3, 17, 3, 17, 12);
        // The map sends x to 22 - x, so the arc's ends at 5 and 17 change places. The arc is
        // symmetric, which leaves the arrowhead below to tell the two icons apart.
        if (name == QLatin1String("redo"))
            arc = QTransform(-1, 0, 0, 1, 22, 0).map(arc);
        g.drawPath(arc);
        const bool left = name == QLatin1String("undo");
        // Set only after the arc is drawn, or the arc would be filled.
        g.setBrush(QColor(30, 110, 30));
        g.setPen(Qt::NoPen);
        const int tip = left ? 5 : 17;
        g.drawPolygon(QPolygon({QPoint(tip - 4, 11), QPoint(tip + 4, 11), QPoint(tip, 17)}));
    } else if (name == QLatin1String("editcut")) {
        g.setPen(QPen(Qt::black, 2));
        g.drawLine(6, 2, 14, 14);
        g.drawLine(16, 2, 8, 14);
        g.drawEllipse(QPoint(6, 17), 3, 3);
        g.drawEllipse(QPoint(16, 17), 3, 3);
    } else if (name == QLatin1String("editcopy")) {
        g.setPen(QPen(Qt::black, 1));
        g.setBrush(Qt::white);
        g.drawRect(2, 2, 11, 13);
        g.drawRect(8, 7, 11, 13);
    } else if (name == QLatin1String("editpaste")) {
        g.setPen(QPen(Qt::black, 1));
        g.setBrush(QColor(170, 120, 60));
        g.drawRect(3, 4, 14, 16);
        g.setBrush(Qt::white);
        g.drawRect(9, 9, 10, 11);
    } else if (name == QLatin1String("searchfind")) {
        g.setPen(QPen(Qt::black, 2));
        g.setBrush(QColor(200, 230, 255));
        g.drawEllipse(QPoint(9, 9), 6, 6);
        g.setPen(QPen(Qt::black, 3));
        g.drawLine(13, 13, 19, 19);
    } else {
        return QPixmap();
    }
    return p;
}

} // namespace

QPixmap kalvernImage(const QString& name)
{
    // Pixmaps must go before the application does: the cache is freed by a
    // post routine at exit.
    static QHash<QString, QPixmap>* images = nullptr;
    if (!images) {
        images = new QHash<QString, QPixmap>;
        // Resetting the pointer lets a later call build a new hash instead of using the deleted
        // one.
        qAddPostRoutine([] {
            delete images;
            images = nullptr;
        });
    }
    // An unknown name is stored too, as a null pixmap, so it goes through the drawing chain once.
    auto it = images->find(name);
    if (it == images->end())
        it = images->insert(name, draw(name));
    return *it;
}
