/*
 * Finds the files of a folder that form a series with a chosen one and swaps their stacks, one at
 * a time, into the first slot of a voxel array. collect() identifies the chosen file by opening
 * it, turns its base name into a regular expression and lets numberedset tell members from the
 * rest; for TIFFs the file lists are set from outside afterwards. takeOrSay() goes through
 * takeTimepoint(), which loads and then uploads. The first load moves the array's own image into
 * the series object, so a batch has to end with restoreOriginal().
 */
#include "ui/movie/movieseries.h"
#include "app/openfailure.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "imagefile/numberedset.h"
#include "render/volume/voxelarray.h"
#include "ui/movie/moviecapture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <new>

// Each digit becomes a group that takes exactly one digit: "cell 01" gives cell\s+(\d)(\d), which
// finds "cell 27" but not "cell 1". Digits outside ASCII stand for themselves.
QString MovieSeries::pattern(const QString& baseName, Marks marks)
{
    static const QString special = QStringLiteral("\\^$|?*+()[]{}");
    QString p;
    for (const QChar c : baseName) {
        if ((c.isDigit() && c.unicode() < 128) || (marks == QuestionMarkDigit && c == QLatin1Char('?')))
            p += QStringLiteral("(\\d)");
        else if (c == QLatin1Char(' '))
            p += QStringLiteral("\\s+");
        else if (special.contains(c))
            p += QLatin1Char('\\') + c;
        else
            p += c;
    }
    return p;
}

QStringList MovieSeries::matching(const QString& baseName, const QStringList& candidates, Marks marks)
{
    const QRegularExpression re(pattern(baseName, marks));
    QStringList kept;
    // An invalid expression gives the same empty list as a valid one that finds nothing.
    if (!re.isValid())
        return kept;
    for (const QString& name : candidates)
        if (re.match(name).hasMatch())
            kept << name;
    return kept;
}

MovieSeries::Outcome MovieSeries::collect(const QString& firstFile, Marks marks)
{
    // The results of an earlier call go first, so that an early return leaves an empty series and
    // no old text.
    m_files.clear();
    m_summary.clear();
    m_message.clear();
    m_tiffFirst.clear();
    const QString chosen = firstFile.trimmed();
    const QFileInfo info(chosen);
    if (chosen.isEmpty() || !info.exists() || !info.isFile())
        return m_outcome = NoFile;

    ImageFileType type = UNKNOWN;
    bool unknownType = false;
    try {
        ImageFile probe(QStringList{chosen});
        type = probe.attributes().fileType;
        // The reason is asked for while the probe still exists, because it is worked out from it.
        // The same call receives unknownType, which picks between the two refusals below.
        if (type == UNKNOWN)
            m_message = openfailure::whyNotOpened(chosen, &probe, &unknownType);
    } catch (const std::bad_alloc&) {
        m_message = QStringLiteral("Could not allocate memory to identify %1").arg(info.fileName());
        return m_outcome = Unreadable;
    }
    if (type == UNKNOWN)
        return m_outcome = unknownType ? UnknownType : Unreadable;

    const QDir folder(QDir::cleanPath(info.absolutePath()));
    // The base name up to the last dot of the name.
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    // Every entry of the pattern and the first file's extension counts,
    // whatever it is, and a member missing from the numbers stands in its
    // place: a stack that cannot be read is named when its frames come,
    // and never replaced by the next one.
    // The extension after the last dot: a name of more dots (a date and a
    // time, 10.58.40) keeps its series.
    const QString suffix = QLatin1Char('.') + info.suffix();
    const QRegularExpression re(pattern(base, marks));
    // Entries with a leading dot are skipped. The extension is compared without regard to case,
    // the base name with it: for a1.tif, a2.TIF counts and A2.tif does not.
    const auto matches = [&](const QString& entry) {
        return re.isValid() && !entry.startsWith(QLatin1Char('.')) && entry.endsWith(suffix, Qt::CaseInsensitive)
               && re.match(entry).hasMatch();
    };
    // The chosen file's family, however many copies the pattern finds.
    const numberedset::Set set = numberedset::listSet(folder.path(), matches, {}, name);
    const QStringList& kept = set.members;
    const QString prefix = QDir::toNativeSeparators(folder.path() + QLatin1Char('/'));

    switch (type) {
    case BIORAD:
    case METAMORPH:
    case MTIFF:
    case ZEISS:
        // Each member is a whole time point, so it gets a list of one name.
        for (const QString& k : kept)
            m_files.push_back(QStringList{prefix + k});
        break;
    case TIFF:
        if (kept.isEmpty()) {
            m_summary = QStringLiteral("Matched 0 files.\n0 time points.");
            return m_outcome = Files;
        }
        // The sequence dialog starts from a file it can read.
        m_tiffFirst = chosen;
        // Members can be missing or unreadable. The first usable one is taken, and the chosen file
        // stays when there is none.
        for (const QString& k : kept)
            if (QFileInfo(prefix + k).isFile() && QFileInfo(prefix + k).isReadable()) {
                m_tiffFirst = prefix + k;
                break;
            }
        return m_outcome = TiffSeries;
    default:
        m_message = "I'm sorry I don't know how to handle a sequence of files like " + chosen;
        return m_outcome = Unrecognized;
    }
    if (kept.isEmpty())
        m_summary = QStringLiteral("Matched 0 files.\n0 time points.");
    else
        m_summary = QString("Matched %1 files. %2 ... %3.\n%4 time points.")
                        .arg(QString::number(std::count_if(kept.begin(), kept.end(),
                                                           [&](const QString& k) {
                                                               // exists() follows a link, so a link whose target is
                                                               // gone is counted through isSymLink(). A member
                                                               // without a file is not counted but keeps its time
                                                               // point: ten members with one missing give "Matched
                                                               // 9 files" and "10 time points".
                                                               const QFileInfo member(prefix + k);
                                                               return member.exists() || member.isSymLink();
                                                           })),
                             kept.first(), kept.last(), QString::number(m_files.size()));
    // Files of the pattern that are no member of the set (another series,
    // a copy) are named rather than shown as time points.
    // The first few, so that the box fits on the screen however many there are.
    const int shownLeftOut = 12;
    if (!set.leftOut.isEmpty())
        m_summary += QStringLiteral("\nLeft out: ") + set.leftOut.mid(0, shownLeftOut).join(QStringLiteral(", "))
                     + (set.leftOut.size() > shownLeftOut
                            ? QStringLiteral(" and %1 more").arg(set.leftOut.size() - shownLeftOut)
                            : QString());
    // Names that vary in more than one number are taken in the order of
    // their names, which is said.
    const QString varying = numberedset::varyingNote(set, QStringLiteral("time points"));
    if (!varying.isEmpty())
        m_summary += QLatin1Char('\n') + varying.left(1).toUpper() + varying.mid(1) + QLatin1Char('.');
    return m_outcome = Files;
}

QString MovieSeries::tiffSummary() const
{
    // An entry can hold several files here: three entries of four files each give 12 files and 3
    // time points.
    int total = 0;
    for (const QStringList& entry : m_files)
        total += entry.size();
    return QString("Matched %1 files. %2 time points.").arg(total).arg(m_files.size());
}

bool MovieSeries::loadTimepoint(VoxelArray* array, const QStringList& files, int t)
{
    m_error.clear();
    m_reason.clear();
    const QString name = files.isEmpty() ? QString() : QFileInfo(files.front()).fileName();
    if (array == nullptr || array->files.empty() || array->files[0] == nullptr) {
        m_error = m_reason = QStringLiteral("There is no stack to load the series into.");
        return false;
    }
    if (files.isEmpty()) {
        m_error = notLoaded(t);
        m_reason = QStringLiteral("The series names no file for it.");
        return false;
    }
    ImageFile* old = array->files[0].get();
    // This refers into the old image, so it must not be used once files[0] has been replaced at
    // the end.
    const StackAttributes& was = old->attributes();
    // Layers count from 0. An old image without a usable range falls back to its whole depth: a
    // fileZ of 20 gives 0 to 19 in steps of 1.
    int first = old->firstLayer, last = old->lastLayer, step = old->layerStep;
    if (first < 0 || last < first || step < 1) {
        first = 0;
        last = std::max(0, was.fileZ - 1);
        step = 1;
    }

    // Until it is handed over at the end, the new image belongs to this pointer alone, so each
    // refusal below deletes it and leaves the array as it was.
    std::unique_ptr<ImageFile> fresh;
    try {
        fresh.reset(new ImageFile(files));
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate memory to load timepoint");
        // outOfMemory() recognises this case by comparing m_error with this exact text, so the two
        // have to change together.
        m_error = QStringLiteral("Could not allocate memory to load timepoint");
        m_reason = QStringLiteral("There was not enough memory to read %1.").arg(name);
        return false;
    }
    const StackAttributes& now = fresh->attributes();
    if (now.fileType == UNKNOWN) {
        m_error = notLoaded(t);
        m_reason = openfailure::whyNotOpened(files.front(), fresh.get());
        return false;
    }
    // Only the last layer needed counts: with last at 19, a stack of 20 or more slices passes and
    // one of 19 does not.
    if (last >= now.fileZ) {
        m_error = QStringLiteral("This timepoint does not contain the same number of slices as the original "
                                 "timepoint.  Aborting...");
        // Giving all strings to one arg() call keeps a percent sign in the file name from being
        // taken for a place marker.
        m_reason = QStringLiteral("%1 has %2 slices; the movie shows slices %3 to %4 of each stack.")
                       .arg(name, QString::number(now.fileZ), QString::number(first + 1), QString::number(last + 1));
        return false;
    }
    if (now.channels != was.channels) {
        m_error = QStringLiteral("This timepoint does not have the same number of channels as the original "
                                 "timepoint. Aborting...");
        m_reason = QStringLiteral("%1 has %2 channels, the first stack %3.")
                       .arg(name, QString::number(now.channels), QString::number(was.channels));
        return false;
    }
    if (!fresh->read(first, last, step)) {
        m_error = notLoaded(t);
        m_reason = openfailure::couldNotRead(files.front(), fresh.get());
        return false;
    }
    // The textures of time point 0 hold exactly the old image's samples.
    const StackAttributes& got = fresh->attributes();
    if (got.x != was.x || got.y != was.y || got.z != was.z || got.bitDepth != was.bitDepth) {
        m_error = QString("Timepoint %1 is %2 x %3 x %4 with %5 bits; the original timepoint is "
                          "%6 x %7 x %8 with %9 bits. Aborting...")
                      .arg(timePointShown(t))
                      .arg(got.x).arg(got.y).arg(got.z).arg(got.bitDepth)
                      .arg(was.x).arg(was.y).arg(was.z).arg(was.bitDepth);
        m_reason = QString("%1 is %2 x %3 x %4 with %5 bits; the first stack is %6 x %7 x %8 with %9 bits.")
                       .arg(name, QString::number(got.x), QString::number(got.y), QString::number(got.z),
                            QString::number(got.bitDepth), QString::number(was.x), QString::number(was.y),
                            QString::number(was.z), QString::number(was.bitDepth));
        return false;
    }
    // Only the first load from an array saves its image. Later loads find it saved already, and
    // the assignment below deletes the series image they replace; saving again would lose the
    // array's own image.
    if (m_original == nullptr || m_originalArray != array) {
        m_original = std::move(array->files[0]);
        m_originalArray = array;
    }
    array->files[0] = std::move(fresh);
    return true;
}

bool MovieSeries::takeTimepoint(VoxelArray* array, const QStringList& files, int t, MovieCapture& view,
                                const std::optional<QString>& label)
{
    // The pass that drew the last frame must be over before the image and
    // its textures change.
    view.waitForPass();
    if (!loadTimepoint(array, files, t))
        return false;
    if (view.upload(array, 0)) {
        // The label changes only once the upload has succeeded; until then the first slot keeps
        // the one it had.
        if (label && view.timeLabel() && !array->timeLabels.isEmpty()) {
            qDebug("%s", qPrintable(*label));
            array->timeLabels[0] = *label;
        }
        return true;
    }
    // Unlike after a failed load, the array already holds the new image here. Its own image waits
    // in m_original for restoreOriginal().
    m_error = notLoaded(t);
    const QString more = array->messages().join(QLatin1Char(' '));
    m_reason = QStringLiteral("The samples of %1 could not be put into the view's textures.%2")
                   .arg(QFileInfo(files.front()).fileName(), more.isEmpty() ? QString() : QStringLiteral(" ") + more);
    return false;
}

bool MovieSeries::takeOrSay(QWidget* parent, VoxelArray* array, const QStringList& files, int t, MovieCapture& view,
                            const std::optional<QString>& label)
{
    if (takeTimepoint(array, files, t, view, label))
        return true;
    if (!outOfMemory())
        Prompter::information(parent, QStringLiteral("Movie Error"), errorString());
    return false;
}

QString MovieSeries::leftOutText(const std::vector<LeftOut>& leftOut)
{
    // With nothing left out the text is empty, without a heading line.
    if (leftOut.empty())
        return QString();
    QStringList lines;
    lines << (leftOut.size() == 1 ? QStringLiteral("A stack of the series could not be drawn; its frames are left out:")
                                  : QStringLiteral("%1 stacks of the series could not be drawn; their frames are left out:")
                                        .arg(leftOut.size()));
    for (const LeftOut& l : leftOut)
        lines << QStringLiteral("Time point %1, %2 (%3 frames): %4")
                     .arg(QString::number(timePointShown(l.timePoint)), l.file, QString::number(l.frames), l.reason);
    return lines.join(QLatin1Char('\n'));
}

QString MovieSeries::notLoaded(int t)
{
    return QStringLiteral("Could not load timepoint %1").arg(timePointShown(t));
}

// Both are defined here, where ImageFile is a complete type: the header only declares it, and
// destroying the unique_ptr needs the full class.
MovieSeries::MovieSeries() = default;
MovieSeries::~MovieSeries() = default;

// The saved image is given up in either case, so a second call returns false. If array is not the
// one the image came from, the image is deleted instead of being put back.
bool MovieSeries::restoreOriginal(VoxelArray* array)
{
    const bool same = m_original != nullptr && array != nullptr && array == m_originalArray && !array->files.empty();
    if (same)
        array->files[0] = std::move(m_original);
    m_original.reset();
    m_originalArray = nullptr;
    return same;
}

QStringList MovieSeries::numberedTimes(const QString& first, const QString& second, int rows)
{
    const QTime t0 = QTime::fromString(first, Qt::ISODateWithMs);
    const QTime t1 = QTime::fromString(second, Qt::ISODateWithMs);
    QStringList times;
    if (!t0.isValid() || !t1.isValid())
        return times;
    const QString format = t1.msec() != 0 ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss");
    // This is negative when second is the earlier time, and the labels then run backwards.
    const qint64 step = t0.msecsTo(t1);
    // The product is computed in 64 bits, and its remainder within a day's milliseconds fits an
    // int. addMSecs() wraps at midnight: 23:59:00 and 23:59:30 give 00:00:00 as the third label.
    for (int r = 0; r < rows; ++r)
        times << t0.addMSecs(int((step * r) % 86400000LL)).toString(format);
    return times;
}
