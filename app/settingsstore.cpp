/*
 * Wraps one QSettings object so that callers need not know how the file spells its names. Each key
 * given to a read, write or removal goes through stored(), which looks in the open group, so
 * beginGroup() must come first and be matched by endGroup(). The typed readers build on value(),
 * and pathValue() adds the length check of fitsAPath(), which reports through leaveOut(). sync()
 * turns the QSettings status into the error text.
 */
#include "app/settingsstore.h"

#include "app/sessionfile.h"

#include <QDir>

SettingsStore::SettingsStore()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Gelk2"), QStringLiteral("Gelk2"))
{
}

static QString plainKey(QString key)
{
    // Strips each leading slash, so "//a" becomes "a".
    while (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    return key;
}

void SettingsStore::beginGroup(const QString& group)
{
    const QString wanted = plainKey(group);
    // An existing group is opened under its own spelling; otherwise a second group differing only
    // in case would appear beside it.
    for (const QString& g : m_settings.childGroups()) {
        if (g.compare(wanted, Qt::CaseInsensitive) == 0) {
            m_settings.beginGroup(g);
            return;
        }
    }
    m_settings.beginGroup(wanted);
}

void SettingsStore::endGroup()
{
    m_settings.endGroup();
}

QString SettingsStore::stored(const QString& key) const
{
    const QString wanted = plainKey(key);
    // An exact match wins over one differing in case, and spares listing the keys.
    if (m_settings.contains(wanted))
        return wanted;
    for (const QString& k : m_settings.childKeys()) {
        if (k.compare(wanted, Qt::CaseInsensitive) == 0)
            return k;
    }
    return wanted;
}

bool SettingsStore::contains(const QString& key) const
{
    return m_settings.contains(stored(key));
}

QVariant SettingsStore::value(const QString& key, const QVariant& fallback) const
{
    return m_settings.value(stored(key), fallback);
}

int SettingsStore::intValue(const QString& key, int fallback) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    // The value is read as text so that blanks around it do no harm: " 12 " gives 12, while "12.5"
    // or a number too large for an int gives the fallback.
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

QString SettingsStore::textValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

QStringList SettingsStore::listValue(const QString& key) const
{
    return value(key).toStringList();
}

void SettingsStore::leaveOut(const QString& key, const QString& what, const QString& why) const
{
    const QString group = m_settings.group();
    qWarning("The settings file %s names %s under %s, %s: it is left out.",
             qPrintable(QDir::toNativeSeparators(m_settings.fileName())), qPrintable(what),
             qPrintable(group.isEmpty() ? stored(key) : group + QLatin1Char('/') + stored(key)), qPrintable(why));
}

bool SettingsStore::fitsAPath(const QString& key, const QString& text) const
{
    // A UTF-8 byte or more for each UTF-16 unit: most texts are measured
    // without being converted.
    if (text.size() <= SessionFile::MaxPathBytes / 3 || text.toUtf8().size() <= SessionFile::MaxPathBytes)
        return true;
    leaveOut(key, QStringLiteral("a file of %1 characters").arg(text.size()),
             QStringLiteral("longer than a path can be (%1 bytes)").arg(SessionFile::MaxPathBytes));
    return false;
}

QString SettingsStore::pathValue(const QString& key, const QString& fallback) const
{
    const QString text = textValue(key, fallback);
    return fitsAPath(key, text) ? text : fallback;
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    m_settings.setValue(stored(key), value);
}

void SettingsStore::remove(const QString& key)
{
    m_settings.remove(stored(key));
}

bool SettingsStore::sync()
{
    m_settings.sync();
    if (m_settings.status() == QSettings::NoError) {
        m_error.clear();
        return true;
    }
    m_error = m_settings.status() == QSettings::AccessError
                  ? QStringLiteral("Could not write the settings file %1").arg(m_settings.fileName())
                  : QStringLiteral("The settings file %1 is damaged").arg(m_settings.fileName());
    return false;
}
