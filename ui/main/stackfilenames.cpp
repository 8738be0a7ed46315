#include "ui/main/stackfilenames.h"

#include "imagefile/imagefile.h"
#include "render/gl/textureupload.h"
#include "threads/loadcost.h"
#include "imagefile/numberedset.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The names in the folder that match the filter (a wildcard, without regard
// to case; names that start with a dot only when the filter does), sorted by
// name ignoring case: whatever they are, readable or not, so that one of a
// series that cannot be read keeps its place and is named when it is read;
// and a member missing from their numbers in its place, for the load to name.
numberedset::Set matchingSet(const QString& folder, const QString& filter)
{
    const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(filter),
                                      QRegularExpression::CaseInsensitiveOption);
    const bool hidden = filter.startsWith(QLatin1Char('.'));
    return numberedset::listSet(folder, [&](const QString& name) {
               return (hidden || !name.startsWith(QLatin1Char('.'))) && wildcard.match(name).hasMatch();
           });
}

QStringList matchingNames(const QString& folder, const QString& filter)
{
    return matchingSet(folder, filter).members;
}

} // namespace

bool StackFileNames::checkFile(const QString& file, OpenMessage* message)
{
    const QFileInfo info(file);
    if (!info.exists()) {
        *message = {OpenMessage::Critical, QStringLiteral("File does not exist"), QStringLiteral("Cannot find ") + file};
        return false;
    }
    // A folder of that name is no stack either, and is called what it is
    // (a chosen file may have been replaced by one).
    if (info.isDir()) {
        *message = {OpenMessage::Critical, QStringLiteral("Not a file"),
                    QStringLiteral("Cannot read ") + file + QStringLiteral(": it is a folder.")};
        return false;
    }
    if (!info.isReadable()) {
        *message = {OpenMessage::Critical, QStringLiteral("Permissions error"), QStringLiteral("Cannot read ") + file};
        return false;
    }
    return true;
}

QStringList StackFileNames::expandPattern(const QString& pattern)
{
    return patternSet(pattern).members;
}

numberedset::Set StackFileNames::patternSet(const QString& pattern)
{
    const QFileInfo info(pattern);
    const QString folder = QDir::cleanPath(info.path());
    QString filter = info.fileName();
    filter.replace(QLatin1Char(' '), QLatin1Char('*')); // a blank would split the filter in two
    if (filter.isEmpty())
        return numberedset::Set();
    return matchingSet(folder, filter);
}

QStringList StackFileNames::expandPatternPaths(const QString& pattern, QStringList* leftOut, QString* varyingNote)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(pattern).path());
    const numberedset::Set set = patternSet(pattern);
    QStringList paths;
    for (const QString& name : set.members)
        paths << folder + QDir::separator() + name;
    if (leftOut != nullptr)
        for (const QString& name : set.leftOut)
            *leftOut << folder + QDir::separator() + name;
    const QString varying = numberedset::varyingNote(set, QStringLiteral("time points"));
    if (varyingNote != nullptr && !varying.isEmpty())
        *varyingNote += (varyingNote->isEmpty() ? QString() : QStringLiteral("\n")) + varying;
    return paths;
}

QStringList StackFileNames::bioradSiblings(const QString& file)
{
    const QFileInfo info(file);
    QString base = info.completeBaseName();
    if (base.size() >= 4)
        for (int i = base.size() - 3; i < base.size(); ++i)
            if (base[i].isDigit())
                base[i] = QLatin1Char('?');
    // The extension after the last dot, so that a name with several dots
    // still matches itself.
    QString filter = info.suffix().isEmpty() ? base : base + QLatin1Char('.') + info.suffix();
    filter.replace(QLatin1Char(' '), QLatin1Char('*'));
    const QString folder = QDir::toNativeSeparators(info.path());
    QStringList paths;
    for (const QString& name : matchingNames(info.path(), filter))
        paths << folder + QDir::separator() + name;
    return paths;
}

// ------------------------------------------------------------ memory

bool StackFileNames::memoryPerTimePoint(const MemoryInputs& in, double* bytes)
{
    if (in.step < 1 || in.subsample < 1)
        return false;
    const qint64 S = in.subsample;
    const qint64 X = qint64(in.fileX) / S;
    const qint64 Y = qint64(in.fileY) / S;
    const qint64 Z = ((qint64(in.last) - in.first + 1) / in.step) / S;
    const qint64 C = in.channels;
    if (X < 0 || Y < 0 || Z < 0 || C < 0 || in.timePoints < 0)
        return false;
    loadcost::TimePoint t;
    t.x = X;
    t.y = Y;
    t.z = Z;
    t.channels = int(C);
    t.bitDepth = in.bitDepth;
    t.conserve = in.conserve;
    t.twoD = in.twoD;
    t.firstSet = in.firstSet;
    // No channel at all still costs nothing. The other time points may get
    // fewer slice sets than the one shown: the stack's share of each.
    const qint64 T = std::max(in.timePoints, 1);
    *bytes = C == 0 ? 0.0 : loadcost::stackBytes(t, T) / double(T);
    return true;
}

QString StackFileNames::notEnoughInfo()
{
    return QStringLiteral("Memory required: Not enough info");
}

QString StackFileNames::memoryLabel(const MemoryInputs& in)
{
    double bytes = 0.0;
    if (!memoryPerTimePoint(in, &bytes))
        return notEnoughInfo();
    const double k = bytes * in.timePoints / 1024.0;
    if (k < 1024.0)
        return QString::asprintf("Memory required: %.2fKB", k);
    if (k < 1048576.0)
        return QString::asprintf("Memory required: %.2fMB", k / 1024.0);
    return QString::asprintf("Memory required: %.2fGB", k / 1048576.0);
}

// ------------------------------------------------------ load requests

namespace {

OpenMessage loadError(const QString& text)
{
    return {OpenMessage::Warning, QStringLiteral("File Load Error"), text};
}

// A description made for one check alone.
std::shared_ptr<ImageFile> describedNow(const QStringList& files)
{
    return std::make_shared<ImageFile>(files);
}

QStringList filesOf(const QString& name, bool series, QStringList* leftOut, QString* varyingNote)
{
    return series ? StackFileNames::expandPatternPaths(name, leftOut, varyingNote) : QStringList{name};
}

// A series takes one time point from each of its files: one whose first
// file holds several time points of its own is refused, saying so.
bool oneTimePointPerFile(const QStringList& series, int fileTimePoints, OpenMessage* message)
{
    if (series.size() < 2 || fileTimePoints <= 1)
        return true;
    std::vector<QStringList> lists;
    for (const QString& name : series)
        lists.push_back(QStringList{name});
    QString why;
    if (!ImageFile::timePointsToRead(lists, 0, fileTimePoints, &why).empty())
        return true;
    *message = loadError(why + QStringLiteral("  Aborting!"));
    return false;
}

} // namespace

bool StackFileNames::onePerFile(const QStringList& rowNames, bool timeSeries, int timeStep,
                                const ConstantQuestion& askConstant, Request* request, OpenMessage* message)
{
    return onePerFile(rowNames, timeSeries, timeStep, askConstant, describedNow, request, message);
}

bool StackFileNames::onePerFile(const QStringList& rowNames, bool timeSeries, int timeStep,
                                const ConstantQuestion& askConstant, const Describer& describe, Request* request,
                                OpenMessage* message)
{
    std::vector<QStringList> rows;
    QStringList leftOut;
    QString varyingNote;
    QStringList firsts; // the files of the first time point, one a row
    for (int i = 0; i < rowNames.size(); ++i) {
        const QString name = rowNames[i];
        if (name.trimmed().isEmpty()) {
            *message = loadError(QStringLiteral("No filename specified for channel %1.  Aborting!").arg(i + 1));
            return false;
        }
        const QStringList list = filesOf(name, timeSeries, &leftOut, &varyingNote);
        if (list.isEmpty()) {
            *message = loadError(QStringLiteral("The pattern ") + name +
                                 QStringLiteral(" does not return any valid filenames.  Aborting!"));
            return false;
        }
        if (!checkFile(list.front(), message))
            return false;
        rows.push_back(list);
        firsts << list.front();
    }
    // The rows' first files as the load reads them, described once: files
    // that cannot be one stack are refused for the reason the library gives.
    const std::shared_ptr<ImageFile> together = describe ? describe(firsts) : describedNow(firsts);
    const StackAttributes& a = together->attributes();
    if (firsts.size() > 1 && a.fileType == UNKNOWN) {
        QStringList why = together->shownMessages();
        why.removeAll(QString());
        *message = loadError(why.isEmpty() ? QStringLiteral("The files of the rows cannot be one stack.  Aborting!")
                                           : why.join(QLatin1Char('\n')));
        return false;
    }
    std::vector<QStringList> lists;
    const int N = rows.empty() ? 0 : int(rows.front().size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const QStringList& list = rows[i];
        if (!oneTimePointPerFile(list, a.timePoints, message))
            return false;
        if (list.size() == N) {
            lists.push_back(list);
        } else if (list.size() == 1) {
            if (!askConstant || !askConstant(list.front(), int(lists.size()) + 1)) {
                message->kind = OpenMessage::None;
                return false;
            }
            lists.push_back(list);
        } else {
            // The first file with no file beside it in the other channel.
            const bool shorter = list.size() < N;
            const QString alone = QFileInfo(shorter ? rows.front()[list.size()] : list[N]).fileName();
            *message = loadError(QStringLiteral("Sorry, but channel %1 (%2) has %3 files, while channel 1 (%4) has %5 "
                                                "files: %6 has no file beside it in channel %7.  Aborting!")
                                     .arg(i + 1)
                                     .arg(QFileInfo(rowNames[int(i)]).fileName())
                                     .arg(list.size())
                                     .arg(QFileInfo(rowNames.front()).fileName())
                                     .arg(N)
                                     .arg(alone)
                                     .arg(shorter ? int(i) + 1 : 1));
            return false;
        }
    }
    qDebug("************ done building file list ************");
    const int s = std::max(timeStep, 1);
    const int T = (N + s - 1) / s;
    request->files.clear();
    for (int t = 0; t < T; ++t) {
        QStringList entry;
        for (const QStringList& list : lists)
            entry << (list.size() == 1 ? list.front() : list[t * s]);
        request->files.push_back(entry);
    }
    request->channels = rowNames.size();
    request->timePoints = T;
    request->channelLists = lists;
    request->leftOut = leftOut;
    request->varyingNote = varyingNote;
    return true;
}

bool StackFileNames::manyPerFile(const QString& name, bool timeSeries, int timeStep, const ChannelProbe& channelsOf,
                                 Request* request, OpenMessage* message, bool* clearTimeSeries)
{
    const auto describe = [&channelsOf](const QStringList& files) {
        std::shared_ptr<ImageFile> file = describedNow(files);
        // The caller's count of channels stands for the description's.
        file->attributes().channels = channelsOf ? channelsOf(files) : 1;
        return file;
    };
    return manyPerFile(name, timeSeries, timeStep, Describer(describe), request, message, clearTimeSeries);
}

bool StackFileNames::manyPerFile(const QString& name, bool timeSeries, int timeStep, const Describer& describe,
                                 Request* request, OpenMessage* message, bool* clearTimeSeries)
{
    *clearTimeSeries = false;
    if (name.trimmed().isEmpty()) {
        *message = loadError(QStringLiteral("No filename specified for multichannel  Aborting!"));
        return false;
    }
    QStringList leftOut;
    QString varyingNote;
    const QStringList list = filesOf(name, timeSeries, &leftOut, &varyingNote);
    if (list.isEmpty()) {
        *message = loadError(QStringLiteral("The pattern ") + name +
                             QStringLiteral(" does not return any valid filenames.  Aborting!"));
        return false;
    }
    if (list.size() == 1 && timeSeries) {
        *message = {OpenMessage::Critical, QStringLiteral("Silly situation for multichannel"),
                    QStringLiteral("It's not a time series if there's only one time point!")};
        *clearTimeSeries = true;
        return false;
    }
    if (!checkFile(list.front(), message))
        return false;
    const std::shared_ptr<ImageFile> first = describe(QStringList{list.front()});
    if (list.size() > 1 && !oneTimePointPerFile(list, first->attributes().timePoints, message))
        return false;
    const int s = std::max(timeStep, 1);
    request->files.clear();
    for (int i = 0; i < list.size(); i += s)
        request->files.push_back(QStringList{list[i]});
    request->channels = first->attributes().channels;
    request->timePoints = int(request->files.size());
    request->leftOut = leftOut;
    request->varyingNote = varyingNote;
    return true;
}

bool StackFileNames::knownList(const std::vector<QStringList>& files, int channels, int timePoints,
                               const ChannelProbe& channelsOf, Request* request, OpenMessage* message)
{
    if (files.empty() || files.front().isEmpty()) {
        message->kind = OpenMessage::None;
        return false;
    }
    // The first time point's files must be there; a later one that cannot
    // be read ends the time points before it when the load comes to it,
    // naming it.
    for (const QString& name : files.front())
        if (!checkFile(name, message))
            return false;
    if (channels <= 0) {
        const int probed = channelsOf ? channelsOf(files.front()) : 0;
        channels = probed > 1 ? probed : int(files.size());
    }
    if (timePoints <= 0)
        timePoints = int(files.size());
    request->files = files;
    request->channels = channels;
    request->timePoints = timePoints;
    return true;
}

std::vector<QStringList> StackFileNames::pruneTimeSteps(const std::vector<QStringList>& files, int channels,
                                                        int timeStep)
{
    const size_t C = size_t(std::max(channels, 1));
    const size_t s = size_t(std::max(timeStep, 1));
    std::vector<QStringList> kept;
    for (size_t i = 0; i < files.size(); ++i)
        if ((i / C) % s == 0)
            kept.push_back(files[i]);
    return kept;
}
