#pragma once
// A small store of named, typed values (QVariants) that builds and runs its
// own editing dialog. The caller stores each value, with optional hints (the
// pseudo-attributes: "hidden", "readonly", "helptext", "selected",
// "minimum", "maximum", "lineStep", "prefix", "suffix", "earliest",
// "latest", "filefilter"), in the order the rows should appear, runs
// dialog() and on OK reads the edited values back with value(). GUI thread.

#include <QFont>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class QDialog;
class QSignalMapper;
class QWidget;

typedef QMap<QString, QVariant> StringVariantMap;

class Attributes : public QObject
{
    Q_OBJECT
public:
    struct Attribute {
        QString name;
        int index = 0;
        QVariant value;
        StringVariantMap pseudoAttributes;
        QPointer<QWidget> editor; // only while the dialog is open
    };

    Attributes();
    Attributes(const Attributes& other);
    Attributes& operator=(const Attributes& other);
    ~Attributes() override;

    // The value; for a string list the entry "selected" names. Invalid for
    // a name that is not stored.
    QVariant value(const QString& name) const;
    // The insertion number; -1 for a name that is not stored.
    int index(const QString& name) const;
    StringVariantMap pseudoAttributes(const QString& name) const;
    QStringList names(bool byInsertion) const;

    // Builds the dialog, runs it and, on OK, writes the edited values back.
    bool dialog(QWidget* parent, const QString& caption, bool accelerators);
    // The two halves of dialog(), for callers that drive the dialog
    // themselves: buildDialog makes it (not shown, not run); finishDialog
    // writes the values back when accepted and deletes the dialog.
    QDialog* buildDialog(QWidget* parent, const QString& caption, bool accelerators);
    void finishDialog(bool accepted);

    // text with an accelerator ampersand before a character whose upper-case
    // form is still in pool (first character, then one behind a blank, then
    // any); that form is taken out of pool. text unchanged when none is.
    QString makeAccelerator(const QString& text, QString& pool) const;

    QString imageStartPath = QStringLiteral(".");
    QString fileStartPath = QStringLiteral(".");

public slots:
    void setAttribute(const QString& name, QVariant value);
    void setAttribute(const QString& name, QVariant value, StringVariantMap pseudo);
    void removeAttribute(const QString& name);
    void clear();
    void mapped(const QString& name);

private:
    static bool supported(QVariant::Type type);
    static QString fontText(const QFont& font);
    void addRow(Attribute& a, class QBoxLayout* row, class QLabel* label, int buttonWidth);
    void readBack();

    int nextIndex = 0;
    QMap<QString, QFont> fonts;
    QPointer<QDialog> editDialog;
    QSignalMapper* mapper = nullptr;
    QMap<QString, Attribute> attributes;
};
