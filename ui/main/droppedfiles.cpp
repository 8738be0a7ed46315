#include "ui/main/droppedfiles.h"
#include "app/openfailure.h"
#include "imagefile/imagefile.h"
#include "imagefile/numberedset.h"
#include "imagefile/unreadnote.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QHash>
#include <QSet>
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
    leftOut.clear();
    besideSession.clear();
    varyingNote.clear();
    channels = 0;
    timePoints = 0;
    if (names.isEmpty())
        return;

    // Every name dropped counts: a folder gives its entries in its place,
    // whatever they are (folders, files that cannot be read, links that lead
    // nowhere: one named as a time point or channel of the files beside it is
    // said, not skipped). Of its files of the stack's kind it gives one set
    // (numberedset), in the order of their numbers with a member missing from
    // them in its place; the others of that kind are left out and named by
    // the load; its entries that open nothing and belong to no set are left
    // out without a word. A folder that cannot be listed is said. A folder named
    // as the files dropped with it (t03.tif among t01.tif ...) is one of
    // their members, kept in its place for the load to name.
    const QStringList droppedNames = names;
    QStringList droppedFiles;
    for (const QString& name : droppedNames)
        if (!QFileInfo(name).isDir())
            droppedFiles << name;
    QSet<QString> listed; // names a folder gave
    std::vector<std::pair<QString, QStringList>> folders; // each folder dropped, its entries' paths
    names.clear();
    for (const QString& name : droppedNames) {
        const QFileInfo info(name);
        if (!info.isDir() || openfailure::memberOf(name, droppedFiles)) {
            names << name;
            continue;
        }
        const QString folder = QDir::toNativeSeparators(info.absoluteFilePath());
        QDir dir(folder);
        if (!info.isReadable() || !dir.exists()) {
            refused << QStringLiteral("%1 is a folder that cannot be read").arg(info.fileName());
            continue;
        }
        const QStringList entries = numberedset::listFolder(
            folder, [](const QString& entry) { return !entry.startsWith(QLatin1Char('.')); });
        folders.emplace_back(folder, QStringList());
        for (const QString& entry : entries) {
            const QString path = folder + QDir::separator() + entry;
            names << path;
            listed.insert(path);
            folders.back().second << path;
        }
    }
    names.removeDuplicates(); // a file dropped with its folder
    const auto fromFolder = [&listed](const QString& name) { return listed.contains(name); };

    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".glk"), Qt::CaseInsensitive)) {
            session = name;
            break;
        }
    }
    if (!session.isEmpty()) {
        // The session opens alone. What the drop would have opened beside
        // it, the other sessions too, is named: a folder that holds a
        // session and a set of files does not open the set. The files are
        // taken as they are, not as a folder's set: only files that are
        // there are named.
        QStringList files, sessions;
        for (const QString& name : names) {
            if (name == session || QFileInfo(name).isDir())
                continue;
            (name.endsWith(QLatin1String(".glk"), Qt::CaseInsensitive) ? sessions : files) << name;
        }
        DroppedFiles without;
        without.sort(files);
        QSet<QString> opened(without.palettes.begin(), without.palettes.end());
        opened.unite(QSet<QString>(sessions.begin(), sessions.end()));
        for (const QStringList& list : without.stackFiles)
            opened.unite(QSet<QString>(list.begin(), list.end()));
        for (const QString& name : names)
            if (opened.contains(name))
                besideSession << name;
        return;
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

    // Each file as a reader takes it: recognised, or why it opens nothing.
    // Of the files that open nothing, one a reader took and refused, or one
    // gone or unreadable, is named even when it is no time point or channel
    // of the stack (said); one no reader takes, a folder, and what a folder
    // holds that cannot be read are left out without a word unless they
    // belong to the stack's files.
    struct Dropped
    {
        QString name;
        bool recognised = false;
        bool said = false;
        QString why;
    };
    std::vector<Dropped> dropped;
    QStringList known;
    for (const QString& name : rest) {
        const QFileInfo info(name);
        Dropped d{name};
        if (info.isDir()) {
            d.why = openfailure::whyNotOpened(name);
        } else if (!info.exists() || !info.isReadable()) {
            // Gone since the drag, or not ours to read: said as the command
            // line says it.
            d.why = openfailure::whyNotOpened(name);
            d.said = !fromFolder(name);
        } else {
            probeChannels(name, &d.recognised, &d.why);
            d.said = !d.recognised && !d.why.isEmpty();
            if (!d.recognised && d.why.isEmpty())
                d.why = openfailure::whyNotOpened(name); // no reader takes it
        }
        if (d.recognised)
            known << name;
        dropped.push_back(d);
    }
    if (known.isEmpty()) {
        for (const Dropped& d : dropped)
            if (d.said)
                refused << d.why;
        // A drop that opens nothing says so, naming what was dropped.
        if (refused.isEmpty() && palettes.isEmpty()) {
            for (const QString& name : droppedNames) {
                const QFileInfo info(name);
                refused << (info.isDir() ? QStringLiteral("%1 holds no file Gelk2 opens as a stack")
                                               .arg(QDir::toNativeSeparators(info.absoluteFilePath()))
                                         : openfailure::whyNotOpened(name));
            }
        }
        return;
    }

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

    // Each folder's set among its files of the stack's kind: its place goes
    // to its members, a member missing from their numbers among them; the
    // others of that kind are left out.
    QHash<QString, QStringList> folderSets; // first entry's path: the set's paths
    QSet<QString> outOfSet;
    for (const auto& folder : folders) {
        QStringList kind;
        for (const QString& path : folder.second)
            if (openfailure::memberOf(path, known))
                kind << QFileInfo(path).fileName();
        if (kind.isEmpty())
            continue;
        const numberedset::Set s = numberedset::setOf(kind);
        const QString varying = numberedset::varyingNote(
            s, known.first().endsWith(QLatin1String(".pic"), Qt::CaseInsensitive) ? QStringLiteral("channels")
                                                                                 : QStringLiteral("time points"));
        if (!varying.isEmpty())
            varyingNote += (varyingNote.isEmpty() ? QString() : QStringLiteral("\n")) + varying;
        QStringList paths;
        for (const QString& member : s.members)
            paths << folder.first + QDir::separator() + member;
        for (const QString& out : s.leftOut) {
            leftOut << folder.first + QDir::separator() + out;
            outOfSet.insert(leftOut.back());
        }
        folderSets.insert(folder.first + QDir::separator() + kind.front(), paths);
    }

    // The stack's files in the order dropped, with every file of their kind
    // that opens nothing in its place; other files are named apart.
    const QSet<QString> taken(known.begin(), known.end());
    QHash<QString, const Dropped*> byName;
    for (const Dropped& d : dropped)
        byName.insert(d.name, &d);
    QStringList set;
    QString unreadMember; // why the first of them opens nothing
    for (const Dropped& d : dropped) {
        const auto folderSet = folderSets.constFind(d.name);
        if (folderSet != folderSets.constEnd()) {
            // The folder's set in its place; its members are kept in their
            // places, one missing from the numbers too, for the load to name.
            for (const QString& member : *folderSet) {
                const Dropped* m = byName.value(member);
                if (m == nullptr || !m->recognised) {
                    set << member;
                    if (unreadMember.isEmpty())
                        unreadMember = m != nullptr ? m->why : openfailure::whyNotOpened(member);
                } else {
                    set << member;
                }
            }
            continue;
        }
        if (outOfSet.contains(d.name) || (fromFolder(d.name) && openfailure::memberOf(d.name, known)))
            continue; // taken in its folder's set, or left out of it
        if (taken.contains(d.name)) {
            set << d.name;
        } else if (!d.recognised && openfailure::memberOf(d.name, known)) {
            set << d.name;
            if (unreadMember.isEmpty())
                unreadMember = d.why;
        } else if (d.said) {
            refused << d.why;
        }
    }

    if (known.first().endsWith(QLatin1String(".pic"), Qt::CaseInsensitive)) {
        // Without one of them the others would be other channels.
        if (!unreadMember.isEmpty()) {
            refused << unreadMember;
            return;
        }
        stackFiles.push_back(set);
        channels = set.size();
        timePoints = 1;
        return;
    }
    // Time points: one that cannot be read ends the stack's time points
    // there when it is loaded, and is named.
    for (const QString& name : set)
        stackFiles.push_back(QStringList() << name);
    bool recognised = false;
    channels = probeChannels(known.first(), &recognised);
    timePoints = set.size();
}

QString DroppedFiles::sessionNote() const
{
    if (session.isEmpty() || besideSession.isEmpty())
        return QString();
    return QStringLiteral("%1 is a session and opens alone: ").arg(QFileInfo(session).fileName())
           + leftOutNote(besideSession, QStringLiteral("it"));
}
