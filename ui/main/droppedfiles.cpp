#include "ui/main/droppedfiles.h"
#include "app/openfailure.h"
#include "imagefile/imagefile.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

static bool endsWithAny(const QString& name, std::initializer_list<const char*> suffixes)
{
    for (const char* s : suffixes) {
        if (name.endsWith(QLatin1String(s), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QStringList DroppedFiles::pathsFromText(const QString& text)
{
    QStringList paths;
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString path;
        if (line.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            path = QUrl(line).toLocalFile();
        else
            path = QUrl::fromPercentEncoding(line.toUtf8());
        if (path.isEmpty())
            continue;
        path = QDir::toNativeSeparators(path);
        qDebug("cleaned string %s", qPrintable(path));
        paths << path;
    }
    return paths;
}

QStringList DroppedFiles::localPaths(const QMimeData* data)
{
    if (data == nullptr)
        return QStringList();
    if (data->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : data->urls()) {
            QString path = url.toLocalFile();
            if (path.isEmpty())
                continue;
            path = QDir::toNativeSeparators(path);
            qDebug("cleaned string %s", qPrintable(path));
            paths << path;
        }
        return paths;
    }
    if (data->hasText())
        return pathsFromText(data->text());
    return QStringList();
}

// The channels of the file; *known tells whether a reader took it and
// described it, *why (when given) the reason a reader that took it refused it.
static int probeChannels(const QString& name, bool* known, QString* why = nullptr)
{
    ImageFile probe(QStringList() << name);
    *known = probe.attributes().fileType != UNKNOWN;
    if (why != nullptr && !*known && probe.io != nullptr)
        *why = openfailure::whyNotOpened(name, &probe);
    return probe.attributes().channels;
}

void DroppedFiles::sort(QStringList names)
{
    session.clear();
    palettes.clear();
    stackFiles.clear();
    refused.clear();
    channels = 0;
    timePoints = 0;
    if (names.isEmpty())
        return;

    const QFileInfo first(names.first());
    if (first.isDir() && first.isReadable()) {
        QDir dir(first.absoluteFilePath());
        names.clear();
        for (const QString& entry :
             dir.entryList(QStringList() << QStringLiteral("*"), QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase))
            names << QDir::toNativeSeparators(dir.path()) + QDir::separator() + entry;
    }

    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".glk"), Qt::CaseInsensitive)) {
            session = name;
            return;
        }
    }

    QStringList rest;
    for (const QString& name : names) {
        if (endsWithAny(name, {".map", ".col", ".lut"})) {
            qDebug("Foo! %s", qPrintable(name));
            palettes << name;
        } else {
            rest << name;
        }
    }

    QStringList known;
    bool refusedBiorad = false; // a Bio-Rad file, which would have been a channel
    for (const QString& name : rest) {
        const QFileInfo info(name);
        bool recognised = false;
        QString why;
        if (!info.exists() || (info.isFile() && !info.isReadable())) {
            // Gone since the drag, or not ours to read: said as the command
            // line says it.
            why = openfailure::whyNotOpened(name);
        } else if (info.isFile()) {
            probeChannels(name, &recognised, &why);
        }
        if (recognised) {
            known << name;
        } else if (!why.isEmpty()) {
            refused << why;
            refusedBiorad = refusedBiorad || name.endsWith(QLatin1String(".pic"), Qt::CaseInsensitive);
        }
    }
    if (known.isEmpty())
        return;

    bool allTiff = true;
    for (const QString& name : known)
        allTiff = allTiff && endsWithAny(name, {".tif", ".tiff"});
    if (!allTiff) {
        QStringList others;
        for (const QString& name : known) {
            if (!endsWithAny(name, {".tif", ".tiff"}))
                others << name;
        }
        known = others;
    }
    if (known.isEmpty())
        return;

    if (known.first().endsWith(QLatin1String(".pic"), Qt::CaseInsensitive)) {
        // Without one of them the others would be other channels.
        if (refusedBiorad)
            return;
        stackFiles.push_back(known);
        channels = known.size();
        timePoints = 1;
        return;
    }
    for (const QString& name : known)
        stackFiles.push_back(QStringList() << name);
    bool recognised = false;
    channels = probeChannels(known.first(), &recognised);
    timePoints = known.size();
}
