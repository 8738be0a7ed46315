#pragma once
// The program's settings file: $XDG_CONFIG_HOME/Gelk2/Gelk2.conf (native
// format, per user). Keys are matched without regard to letter case, and a
// key with or without its leading "/" names the same entry; a key that
// already exists is written under its own spelling. GUI thread.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

class SettingsStore
{
public:
    SettingsStore();

    void beginGroup(const QString& group);
    void endGroup();

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    // An integer; fallback when the key is missing or its text is no number.
    int intValue(const QString& key, int fallback) const;
    QString textValue(const QString& key, const QString& fallback = QString()) const;
    QStringList listValue(const QString& key) const;
    // A file or folder name: fallback, with a warning that names the
    // settings file and the key, when the stored text is longer than a path
    // can be (as a session's file names are bounded). Such a text, from a
    // damaged or hand-made file, would only be carried into menus and boxes
    // that take a minute to measure it.
    QString pathValue(const QString& key, const QString& fallback = QString()) const;
    // True when text fits a path; otherwise false, with the warning above
    // for key.
    bool fitsAPath(const QString& key, const QString& text) const;
    // Warns that what is named under key (in the open group) is left out,
    // and why: "The settings file F names <what> under <key>, <why>: it is
    // left out."
    void leaveOut(const QString& key, const QString& what, const QString& why) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Writes pending changes; false when the file cannot be written.
    bool sync();
    QString fileName() const { return m_settings.fileName(); }
    QString errorString() const { return m_error; }

private:
    // The spelling the file uses for key in the open group, or key itself
    // (without its leading "/") when the file has no such entry.
    QString stored(const QString& key) const;

    mutable QSettings m_settings;
    QString m_error;
};
