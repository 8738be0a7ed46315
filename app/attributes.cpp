/*
 * Keeps a set of named values, each a QVariant with a map of extra settings, and lets the user
 * edit them in a modal dialog built from their types. Building the dialog makes a row for each
 * shown attribute and notes the widget that holds its edit; finishing it reads those widgets back
 * if the dialog was accepted, then destroys it. Until then edits live in the widgets, and for
 * fonts in a side map, so cancelling leaves the values as they were. An insertion number decides
 * the order of the rows, while the container itself runs by name.
 */
#include "app/attributes.h"

#include "app/prompter.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDialog>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalMapper>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// An absent setting gives an invalid QVariant, whose toBool() is false, so a flag is off until it
// is set.
bool flag(const StringVariantMap& pseudo, const char* name)
{
    return pseudo.value(QLatin1String(name)).toBool();
}

// The swatch of a colour row.
void paintSwatch(QLabel* swatch, const QColor& colour)
{
    QPalette p = swatch->palette();
    p.setColor(QPalette::Window, colour);
    swatch->setPalette(p);
    // Without this the label would not paint its Window colour.
    swatch->setAutoFillBackground(true);
    // The property carries the colour itself: readBack() takes the edited value from it and
    // mapped() opens the colour chooser with it. It has to change together with the painting, so
    // both are done here.
    swatch->setProperty("colour", colour);
}

// The chosen entry of a string list. The index can outlive its list, as replacing a value keeps
// the old settings: with selected at 3 and a new list of two entries the result is an empty
// string, not a read past the end.
QString selectedEntry(const Attributes::Attribute& a)
{
    const QStringList list = a.value.toStringList();
    const int selected = a.pseudoAttributes.value(QStringLiteral("selected")).toInt();
    return selected >= 0 && selected < list.size() ? list.at(selected) : QString();
}

} // namespace

Attributes::Attributes() = default;

// Copies the attributes but not the parent, as a QObject cannot be copied, and starts with empty
// remembered file paths.
Attributes::Attributes(const Attributes& other)
    : QObject(nullptr), imageStartPath(), fileStartPath(), attributes(other.attributes)
{
    // Numbering goes on above the highest index copied, so that the next new attribute sorts last:
    // indexes 1, 2 and 5 give 6.
    int top = 0;
    for (const Attribute& a : attributes)
        top = std::max(top, a.index + 1);
    nextIndex = attributes.isEmpty() ? 1 : top;
}

// Unlike the copy constructor, this leaves the object's own remembered file paths as they are.
Attributes& Attributes::operator=(const Attributes& other)
{
    if (this == &other)
        return *this;
    attributes = other.attributes;
    int top = 0;
    for (const Attribute& a : attributes)
        top = std::max(top, a.index + 1);
    nextIndex = attributes.isEmpty() ? 1 : top;
    return *this;
}

Attributes::~Attributes()
{
    // A dialog that was built but not finished would otherwise outlive this object.
    delete editDialog;
}

// The types addRow() has a row for and readBack() can read. A new type has to be added in all
// three places, and in mapped() as well if its row has a "..." button.
bool Attributes::supported(QVariant::Type type)
{
    switch (type) {
    case QVariant::String: case QVariant::StringList: case QVariant::Font: case QVariant::Pixmap:
    case QVariant::Color: case QVariant::Int: case QVariant::UInt: case QVariant::Bool:
    case QVariant::Double: case QVariant::Date: case QVariant::Time: case QVariant::DateTime:
        return true;
    default:
        return false;
    }
}

void Attributes::setAttribute(const QString& name, QVariant value)
{
    // With no settings given, an existing attribute keeps those it has.
    setAttribute(name, value, StringVariantMap());
}

// Changes an attribute or adds it. For a known name the given settings are merged over the old
// ones and the index stays, so its row keeps its place in the dialog.
void Attributes::setAttribute(const QString& name, QVariant value, StringVariantMap pseudo)
{
    // Bytes are taken as UTF-8 text, since the dialog has no row for a QByteArray.
    if (value.type() == QVariant::ByteArray)
        value = QVariant(QString::fromUtf8(value.toByteArray()));
    auto it = attributes.find(name);
    if (it != attributes.end()) {
        it->value = value;
        for (auto p = pseudo.constBegin(); p != pseudo.constEnd(); ++p)
            it->pseudoAttributes[p.key()] = p.value();
        return;
    }
    // Defaults for new attributes only: a list starts at its first entry, an unsigned number at a
    // minimum of 0. A value of an unsupported type is reported but still stored; buildDialog()
    // then leaves it out.
    if (value.type() == QVariant::StringList && !pseudo.contains(QStringLiteral("selected")))
        pseudo[QStringLiteral("selected")] = 0;
    else if (value.type() == QVariant::UInt && !pseudo.contains(QStringLiteral("minimum")))
        pseudo[QStringLiteral("minimum")] = 0u;
    else if (!supported(value.type()))
        qDebug("Attributes::setAttribute() internal error");
    Attribute a;
    a.name = name;
    a.index = nextIndex++;
    a.value = value;
    a.pseudoAttributes = pseudo;
    attributes.insert(name, a);
}

// A string list answers with its selected entry as a string, not with the list. An unknown name
// gives an invalid QVariant.
QVariant Attributes::value(const QString& name) const
{
    auto it = attributes.constFind(name);
    if (it == attributes.constEnd())
        return QVariant();
    if (it->value.type() == QVariant::StringList)
        return QVariant(selectedEntry(*it));
    return it->value;
}

int Attributes::index(const QString& name) const
{
    auto it = attributes.constFind(name);
    return it == attributes.constEnd() ? -1 : it->index;
}

StringVariantMap Attributes::pseudoAttributes(const QString& name) const
{
    return attributes.value(name).pseudoAttributes;
}

QStringList Attributes::names(bool byInsertion) const
{
    QList<Attribute> list = attributes.values(); // name order
    if (byInsertion)
        std::sort(list.begin(), list.end(), [](const Attribute& a, const Attribute& b) { return a.index < b.index; });
    QStringList result;
    for (const Attribute& a : list)
        result << a.name;
    return result;
}

// The gap left in the numbering does not matter, as only the order of the indexes counts. A name
// added again later gets a new index and so moves to the end.
void Attributes::removeAttribute(const QString& name)
{
    attributes.remove(name);
}

// The numbering is not reset; attributes added later carry on from it.
void Attributes::clear()
{
    attributes.clear();
}

// Puts '&' before a character that is still free as an accelerator: the first one if possible,
// else one that follows a space, else the first free one anywhere. The pool holds the free
// characters in upper case and loses the chosen one, so no two rows share it. With L already
// taken, "Line Width" becomes "Line &Width" and W leaves the pool. Text without a free character
// comes back unchanged.
QString Attributes::makeAccelerator(const QString& text, QString& pool) const
{
    if (pool.isEmpty())
        return text;
    auto qualifies = [&](int i) { return pool.contains(text.at(i).toUpper()); };
    int chosen = -1;
    if (!text.isEmpty() && qualifies(0))
        chosen = 0;
    for (int i = 0; chosen < 0 && i + 1 < text.size(); ++i)
        if (text.at(i) == QLatin1Char(' ') && qualifies(i + 1))
            chosen = i + 1;
    for (int i = 0; chosen < 0 && i < text.size(); ++i)
        if (qualifies(i))
            chosen = i;
    if (chosen < 0)
        return text;
    pool.remove(pool.indexOf(text.at(chosen).toUpper()), 1);
    return text.left(chosen) + QLatin1Char('&') + text.mid(chosen);
}

// A bold 12-point font of the family Sans gives "Sans 12-pt bold".
QString Attributes::fontText(const QFont& font)
{
    return QStringLiteral("%1 %2-pt%3%4")
        .arg(font.family(), QString::number(font.pointSize()), font.bold() ? QStringLiteral(" bold") : QString(),
             font.italic() ? QStringLiteral(" italic") : QString());
}

bool Attributes::dialog(QWidget* parent, const QString& caption, bool accelerators)
{
    QDialog* d = buildDialog(parent, caption, accelerators);
    const bool accepted = d->exec() == QDialog::Accepted;
    // Needed after a cancel too, as it also destroys the dialog.
    finishDialog(accepted);
    return accepted;
}

QDialog* Attributes::buildDialog(QWidget* parent, const QString& caption, bool accelerators)
{
    // Drops a dialog left from an earlier call that was not finished, along with its edits.
    delete editDialog;
    editDialog = new QDialog(parent);
    editDialog->setWindowTitle(caption);
    // Turns a click on any "..." button into a call of mapped() with the attribute's name. As a
    // child of the dialog it is destroyed with it.
    mapper = new QSignalMapper(editDialog);
    connect(mapper, &QSignalMapper::mappedString, this, &Attributes::mapped);
    auto* layout = new QVBoxLayout(editDialog);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);

    // Pointers rather than copies, because addRow() records the editor in the attribute itself.
    // They stay valid since no attribute is added or removed while the rows are built.
    QList<Attribute*> ordered;
    for (Attribute& a : attributes)
        ordered << &a;
    std::sort(ordered.begin(), ordered.end(), [](const Attribute* a, const Attribute* b) { return a->index < b->index; });

    const QFontMetrics metrics(editDialog->font());
    int labelWidth = 0;
    for (const Attribute* a : ordered)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(a->name));
    const int buttonWidth = 2 * metrics.horizontalAdvance(QStringLiteral("..."));
    QString pool = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

    for (Attribute* a : ordered) {
        // Cleared before the checks below, so that a skipped row has no editor and readBack()
        // leaves its value alone.
        a->editor = nullptr;
        if (flag(a->pseudoAttributes, "hidden"))
            continue;
        if (!supported(a->value.type())) {
            qDebug("Attributes does not support the %s type (%s)", a->value.typeName(), qPrintable(a->name));
            continue;
        }
        const bool readOnly = flag(a->pseudoAttributes, "readonly");
        // Read-only rows have nothing to focus, so they take no character from the pool and leave
        // more for the rows that can be edited.
        const QString text = accelerators && !readOnly ? makeAccelerator(a->name, pool) : a->name;
        auto* label = new QLabel(text, editDialog);
        // The same width for each label lines the editors up in a column. The names were measured
        // without the accelerator mark, hence the extra '&'.
        label->setFixedWidth(labelWidth + metrics.horizontalAdvance(QLatin1Char('&')));
        auto* row = new QHBoxLayout();
        row->setSpacing(layout->spacing());
        layout->addLayout(row);
        row->addWidget(label);
        addRow(*a, row, label, buttonWidth);
    }

    auto* buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), editDialog);
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), editDialog);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    connect(ok, &QPushButton::clicked, editDialog.data(), &QDialog::accept);
    connect(cancel, &QPushButton::clicked, editDialog.data(), &QDialog::reject);

    editDialog->adjustSize();
    // Only the height is fixed; the user can still widen the dialog, which gives long texts more
    // room.
    editDialog->setFixedHeight(editDialog->sizeHint().height());
    editDialog->setModal(true);
    return editDialog;
}

// Fills one row. Of the two pointers set on the way, editor is the widget readBack() takes the
// value from, and buddy the one that gets the focus when the label's accelerator is pressed. They
// differ for colours, fonts and pixmaps, where a label holds the value and the button beside it
// takes the input. A read-only row sets neither.
void Attributes::addRow(Attribute& a, QBoxLayout* row, QLabel* label, int buttonWidth)
{
    const StringVariantMap& p = a.pseudoAttributes;
    const bool readOnly = flag(p, "readonly");
    QWidget* parent = editDialog;
    auto plainLabel = [&](const QString& text) {
        auto* l = new QLabel(text, parent);
        l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        return l;
    };
    auto dots = [&]() {
        auto* b = new QPushButton(QStringLiteral("..."), parent);
        b->setFixedWidth(buttonWidth);
        connect(b, &QPushButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
        // Mapped by name, so that mapped() can look up the attribute and its current editor at
        // each click.
        mapper->setMapping(b, a.name);
        return b;
    };
    QWidget* editor = nullptr;
    QWidget* buddy = nullptr;
    bool fills = false;

    switch (a.value.type()) {
    case QVariant::Bool:
        if (readOnly) {
            row->addWidget(plainLabel(a.value.toBool() ? QStringLiteral("True") : QStringLiteral("False")));
        } else {
            auto* box = new QComboBox(parent);
            // The order matters: readBack() takes index 0 as false and anything else as true.
            box->addItems({QStringLiteral("False"), QStringLiteral("True")});
            box->setCurrentIndex(a.value.toBool() ? 1 : 0);
            row->addWidget(box);
            editor = buddy = box;
        }
        break;
    case QVariant::Color: {
        auto* swatch = new QLabel(parent);
        swatch->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
        swatch->setMinimumWidth(40);
        paintSwatch(swatch, a.value.value<QColor>());
        row->addWidget(swatch);
        if (!readOnly) {
            editor = swatch;
            buddy = dots();
            row->addWidget(buddy);
        }
        break;
    }
    case QVariant::Date:
        if (readOnly) {
            row->addWidget(plainLabel(a.value.toDate().toString(Qt::TextDate)));
        } else {
            auto* e = new QDateEdit(parent);
            // Each limit is optional; where one is missing the widget's own default stays.
            if (p.contains(QStringLiteral("earliest")))
                e->setMinimumDate(p.value(QStringLiteral("earliest")).toDate());
            if (p.contains(QStringLiteral("latest")))
                e->setMaximumDate(p.value(QStringLiteral("latest")).toDate());
            e->setDate(a.value.toDate());
            row->addWidget(e);
            editor = buddy = e;
        }
        break;
    case QVariant::DateTime:
        if (readOnly) {
            row->addWidget(plainLabel(a.value.toDateTime().toString(Qt::TextDate)));
        } else {
            auto* e = new QDateTimeEdit(parent);
            if (p.contains(QStringLiteral("earliest")))
                e->setMinimumDateTime(p.value(QStringLiteral("earliest")).toDateTime());
            if (p.contains(QStringLiteral("latest")))
                e->setMaximumDateTime(p.value(QStringLiteral("latest")).toDateTime());
            e->setDateTime(a.value.toDateTime());
            row->addWidget(e);
            editor = buddy = e;
        }
        break;
    case QVariant::Time:
        if (readOnly) {
            row->addWidget(plainLabel(a.value.toTime().toString(Qt::TextDate)));
        } else {
            auto* e = new QTimeEdit(parent);
            if (p.contains(QStringLiteral("earliest")))
                e->setMinimumTime(p.value(QStringLiteral("earliest")).toTime());
            if (p.contains(QStringLiteral("latest")))
                e->setMaximumTime(p.value(QStringLiteral("latest")).toTime());
            e->setTime(a.value.toTime());
            row->addWidget(e);
            editor = buddy = e;
        }
        break;
    case QVariant::Double:
        if (readOnly) {
            row->addWidget(plainLabel(a.value.toString()));
        } else {
            auto* e = new QLineEdit(a.value.toString(), parent);
            e->setAlignment(Qt::AlignRight);
            auto* v = new QDoubleValidator(e);
            if (p.contains(QStringLiteral("minimum")))
                v->setBottom(p.value(QStringLiteral("minimum")).toDouble());
            if (p.contains(QStringLiteral("maximum")))
                v->setTop(p.value(QStringLiteral("maximum")).toDouble());
            e->setValidator(v);
            row->addWidget(e);
            editor = buddy = e;
        }
        break;
    case QVariant::Font: {
        const QFont font = a.value.value<QFont>();
        auto* l = plainLabel(fontText(font));
        row->addWidget(l, 2);
        fills = true;
        if (!readOnly) {
            // The label shows only a description, so the font being edited is kept here: mapped()
            // replaces it and readBack() takes it from here. Setting it for each new dialog also
            // discards a choice left from a cancelled one.
            fonts[a.name] = font;
            editor = l;
            buddy = dots();
            row->addWidget(buddy);
        }
        break;
    }
    case QVariant::Int:
    case QVariant::UInt:
        if (readOnly) {
            row->addWidget(plainLabel(a.value.toString()));
        } else {
            auto* box = new QSpinBox(parent);
            const bool isUnsigned = a.value.type() == QVariant::UInt;
            // Works in 64 bits so that a large unsigned limit does not turn negative: 3000000000
            // stays positive here and is then cut to INT_MAX, the most a QSpinBox can hold.
            auto bound = [&](const char* key, qint64 fallback) {
                const QVariant v = p.value(QLatin1String(key));
                if (!v.isValid())
                    return fallback;
                return isUnsigned ? qint64(v.toUInt()) : qint64(v.toInt());
            };
            const qint64 lo = std::min<qint64>(bound("minimum", 0), INT_MAX);
            const qint64 hi = std::min<qint64>(bound("maximum", 99), INT_MAX);
            // A maximum below the minimum is raised to it. With a minimum of 200 and no maximum
            // given, the fallback of 99 becomes 200 and the box allows only 200.
            box->setRange(int(lo), int(std::max(lo, hi)));
            const qint64 v = isUnsigned ? qint64(a.value.toUInt()) : qint64(a.value.toInt());
            // The value is brought into the range before it is narrowed to int. With the default
            // range of 0 to 99, a value of 150 shows as 99, and accepting the dialog stores 99.
            box->setValue(int(std::min<qint64>(std::max<qint64>(v, box->minimum()), box->maximum())));
            if (!isUnsigned && p.contains(QStringLiteral("lineStep")))
                box->setSingleStep(p.value(QStringLiteral("lineStep")).toInt());
            box->setPrefix(p.value(QStringLiteral("prefix")).toString());
            box->setSuffix(p.value(QStringLiteral("suffix")).toString());
            row->addWidget(box);
            editor = buddy = box;
        }
        break;
    case QVariant::Pixmap: {
        auto* l = new QLabel(parent);
        l->setPixmap(a.value.value<QPixmap>());
        row->addWidget(l);
        if (readOnly) {
            l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        } else {
            editor = l;
            buddy = dots();
            row->addWidget(buddy);
        }
        break;
    }
    case QVariant::String:
        fills = true;
        if (readOnly) {
            row->addWidget(plainLabel(a.value.toString()), 2);
        } else {
            auto* e = new QLineEdit(a.value.toString(), parent);
            // For a string the maximum is a length in characters, not a value as it is for
            // numbers.
            if (p.contains(QStringLiteral("maximum")))
                e->setMaxLength(p.value(QStringLiteral("maximum")).toInt());
            row->addWidget(e, 2);
            editor = buddy = e;
            // The button is an extra here: the text can also be typed, so the line edit remains
            // both editor and buddy.
            if (p.contains(QStringLiteral("filefilter")))
                row->addWidget(dots());
        }
        break;
    case QVariant::StringList:
        if (readOnly) {
            row->addWidget(plainLabel(selectedEntry(a)), 2);
        } else {
            auto* box = new QComboBox(parent);
            box->addItems(a.value.toStringList());
            box->setCurrentIndex(p.value(QStringLiteral("selected")).toInt());
            row->addWidget(box);
            editor = buddy = box;
        }
        break;
    default:
        break;
    }
    // Where no widget takes up the spare width, a stretch does, which keeps the widgets next to
    // their label.
    if (!fills || a.value.type() == QVariant::StringList)
        row->addStretch(2);
    if (editor != nullptr) {
        a.editor = editor;
        const QString help = p.value(QStringLiteral("helptext")).toString();
        if (!help.isEmpty())
            editor->setToolTip(help);
    }
    if (buddy != nullptr)
        label->setBuddy(buddy);
}

// The order is fixed: the values are read while the widgets still exist, then the editor pointers
// are cleared, and only then is the dialog destroyed with all its widgets.
void Attributes::finishDialog(bool accepted)
{
    if (accepted)
        readBack();
    for (Attribute& a : attributes)
        a.editor = nullptr;
    delete editDialog;
    editDialog = nullptr;
    mapper = nullptr;
}

// Stores what the widgets hold, keeping each value's type, since that type decides both the cast
// here and the row built next time. The casts rely on addRow() having made the matching widget for
// the type.
void Attributes::readBack()
{
    for (Attribute& a : attributes) { // name order
        const StringVariantMap& p = a.pseudoAttributes;
        if (flag(p, "hidden") || flag(p, "readonly") || a.editor.isNull())
            continue;
        QWidget* e = a.editor;
        switch (a.value.type()) {
        case QVariant::Bool: a.value = static_cast<QComboBox*>(e)->currentIndex() != 0; break;
        case QVariant::Color: a.value = e->property("colour").value<QColor>(); break;
        case QVariant::Date: a.value = static_cast<QDateEdit*>(e)->date(); break;
        case QVariant::Time: a.value = static_cast<QTimeEdit*>(e)->time(); break;
        case QVariant::DateTime: a.value = static_cast<QDateTimeEdit*>(e)->dateTime(); break;
        case QVariant::Double: {
            bool ok = false;
            const double v = static_cast<QLineEdit*>(e)->text().toDouble(&ok);
            // Text that is not a number, an empty field included, is stored as 0.
            a.value = ok ? v : 0.0;
            break;
        }
        case QVariant::Font: a.value = fonts.value(a.name); break;
        case QVariant::Int: a.value = static_cast<QSpinBox*>(e)->value(); break;
        // Without the cast the value would become an Int, and the next dialog would treat its
        // limits as signed.
        case QVariant::UInt: a.value = uint(static_cast<QSpinBox*>(e)->value()); break;
        case QVariant::Pixmap: a.value = static_cast<QLabel*>(e)->pixmap(Qt::ReturnByValue); break;
        case QVariant::String: a.value = static_cast<QLineEdit*>(e)->text(); break;
        case QVariant::StringList:
            // Only the selection changes; the list itself stays, and value() then returns the
            // newly chosen entry.
            a.pseudoAttributes[QStringLiteral("selected")] = static_cast<QComboBox*>(e)->currentIndex();
            break;
        default: qDebug("Attributes::dialog() internal error"); break;
        }
    }
}

// Runs when a "..." button is clicked. It changes only the row's widget, the font side map or a
// remembered path; the attribute's value waits for readBack().
void Attributes::mapped(const QString& name)
{
    auto it = attributes.find(name);
    if (it == attributes.end() || it->editor.isNull()) {
        qDebug("Attributes::mapped() internal error");
        return;
    }
    QWidget* e = it->editor;
    switch (it->value.type()) {
    case QVariant::Color: {
        const QColor c = QColorDialog::getColor(e->property("colour").value<QColor>(), editDialog);
        // A cancelled colour chooser returns an invalid colour, and the swatch then stays as it
        // is.
        if (c.isValid())
            paintSwatch(static_cast<QLabel*>(e), c);
        break;
    }
    case QVariant::Font: {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, fonts.value(name), editDialog);
        if (ok) {
            // The map and the label have to change together, as the label is what the user sees
            // and the map is what gets stored.
            fonts[name] = f;
            static_cast<QLabel*>(e)->setText(fontText(f));
        }
        break;
    }
    case QVariant::Pixmap: {
        // Builds the filter from the formats Qt can write on this system: bmp and png alone would
        // give "Images (*.bmp *.png)".
        QStringList formats;
        for (const QByteArray& f : QImageWriter::supportedImageFormats())
            formats << QString::fromLatin1(f).toLower();
        const QString file = Prompter::openFileName(editDialog, QStringLiteral("Choose an image"), imageStartPath,
                                                    QStringLiteral("Images (*.%1)").arg(formats.join(QStringLiteral(" *."))));
        if (!file.isEmpty()) {
            static_cast<QLabel*>(e)->setPixmap(QPixmap(file));
            // The next choice of an image starts from this file, in later dialogs of this object
            // too. It is remembered even if the dialog is then cancelled, and apart from the path
            // used for file names below.
            imageStartPath = QFileInfo(file).absoluteFilePath();
        }
        break;
    }
    case QVariant::String: {
        if (!it->pseudoAttributes.contains(QStringLiteral("filefilter")))
            break;
        const QString file = Prompter::saveFileName(editDialog, QStringLiteral("Choose a file"), fileStartPath,
                                                    it->pseudoAttributes.value(QStringLiteral("filefilter")).toString());
        if (!file.isEmpty()) {
            // Only the name goes into the field; the file itself is not opened or created here.
            static_cast<QLineEdit*>(e)->setText(file);
            fileStartPath = QFileInfo(file).absoluteFilePath();
        }
        break;
    }
    default:
        qDebug("Attributes::mapped() internal error");
        break;
    }
}
