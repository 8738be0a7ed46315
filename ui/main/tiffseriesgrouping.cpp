#include "ui/main/tiffseriesgrouping.h"

#include "imagefile/stackattributes.h"

#include "imagefile/numberedset.h"

#include <QDir>
#include <QRegularExpression>

QString TiffSeriesGrouping::wildcard(const QString& name, const Field& field)
{
    QString result = name;
    for (int k = 0; k < field.length; ++k)
        if (field.start + k >= 0 && field.start + k < result.size())
            result[field.start + k] = QLatin1Char('?');
    return result;
}

QString TiffSeriesGrouping::folderFilter(const QString& name) const
{
    QString filter = name;
    for (const Field* f : {&time, &slice, &channel})
        if (f->chosen())
            filter = wildcard(filter, *f);
    filter.replace(QLatin1Char(' '), QLatin1Char('*'));
    return filter;
}

bool TiffSeriesGrouping::matchesFilter(const QString& filter, const QString& name)
{
    // Wildcard matching with one remembered star: linear in practice.
    int f = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (f < filter.size() && (filter[f] == QLatin1Char('?') || filter[f] == name[n])
            && filter[f] != QLatin1Char('*')) {
            ++f;
            ++n;
        } else if (f < filter.size() && filter[f] == QLatin1Char('*')) {
            star = f++;
            resume = n;
        } else if (star >= 0) {
            f = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (f < filter.size() && filter[f] == QLatin1Char('*'))
        ++f;
    return f == filter.size();
}

void TiffSeriesGrouping::sortNames(QStringList& names)
{
    numberedset::sortNames(names);
}

QStringList TiffSeriesGrouping::listFolder(const QString& folder, const QString& filter)
{
    return numberedset::listFolder(folder, [&filter](const QString& name) { return matchesFilter(filter, name); });
}

QStringList TiffSeriesGrouping::listSeries(const QString& folder, const QString& name) const
{
    const QString filter = folderFilter(name);
    // Each chosen field: its own width of any characters, or a number of
    // any width.
    QString pattern;
    for (int i = 0; i < name.size();) {
        const Field* field = nullptr;
        for (const Field* f : {&time, &slice, &channel})
            if (f->chosen() && i == f->start)
                field = f;
        if (field != nullptr) {
            pattern += QStringLiteral("(?:.{%1}|[0-9]+)").arg(field->length);
            i += field->length;
            continue;
        }
        pattern += name[i] == QLatin1Char(' ') ? QStringLiteral(".*") : QRegularExpression::escape(QString(name[i]));
        ++i;
    }
    const QRegularExpression series(QRegularExpression::anchoredPattern(pattern),
                                    QRegularExpression::DotMatchesEverythingOption);
    return numberedset::listFolder(folder, [&](const QString& entry) {
        return matchesFilter(filter, entry) || series.match(entry).hasMatch();
    });
}

QStringList TiffSeriesGrouping::withMissingMembers(const QStringList& listing, const QString& name,
                                                   QStringList* leftOut, QString* varyingNote) const
{
    std::vector<int> runs;
    for (const Field* f : {&time, &slice, &channel})
        if (f->chosen())
            runs.push_back(numberedset::runAt(name, f->start));
    if (runs.empty())
        return listing;
    // The listing comes from listFolder or listSeries: in name order.
    const numberedset::Set set = numberedset::setOfSorted(listing, runs);
    if (leftOut != nullptr)
        *leftOut += set.leftOut;
    if (varyingNote != nullptr) {
        QStringList as;
        for (const auto& f : {std::make_pair(&slice, "slices"), std::make_pair(&channel, "channels"),
                              std::make_pair(&time, "time points")})
            if (f.first->chosen())
                as << QString::fromLatin1(f.second);
        *varyingNote = numberedset::varyingNote(set, as.join(QStringLiteral(" and ")));
    }
    return set.members;
}

bool TiffSeriesGrouping::group(const QStringList& listing, const QString& folder)
{
    lists.clear();
    timePoints = 0;
    channelsPerTimePoint = 0;
    m_error.clear();
    if (listing.isEmpty()) {
        m_error = QStringLiteral("No file of the series was found.");
        return false;
    }
    const QString prefix = folder + QLatin1Char('/');
    auto full = [&prefix](const QString& name) { return QDir::toNativeSeparators(prefix + name); };

    // Time points: runs of adjacent names.
    std::vector<QStringList> points;
    if (time.chosen()) {
        std::vector<Field> free;
        for (const Field* f : {&slice, &channel})
            if (f->chosen())
                free.push_back(*f);
        int i = 0;
        while (i < listing.size()) {
            const SeriesNamePattern pattern(listing[i], free);
            QStringList point{listing[i++]};
            while (i < listing.size() && pattern.foundIn(listing[i]))
                point << listing[i++];
            points.push_back(point);
        }
    } else {
        points.push_back(listing);
    }
    timePoints = int(points.size());

    if (channel.chosen()) {
        const std::vector<Field> free = slice.chosen() ? std::vector<Field>{slice} : std::vector<Field>{};
        for (int t = 0; t < timePoints; ++t) {
            QStringList rest = points[size_t(t)];
            int channels = 0;
            while (!rest.isEmpty()) {
                const SeriesNamePattern pattern(rest.front(), free);
                QStringList list{full(rest.front())};
                QStringList kept;
                for (int k = 1; k < rest.size(); ++k) {
                    if (pattern.foundIn(rest[k]))
                        list << full(rest[k]);
                    else
                        kept << rest[k];
                }
                rest.swap(kept);
                lists.push_back(list);
                ++channels;
            }
            if (t == 0)
                channelsPerTimePoint = channels;
            else if (channels != channelsPerTimePoint) {
                m_error = QStringLiteral("Time point %1 has %2 channels, time point %4 has %3: the series is incomplete.")
                              .arg(timePointNumber(t))
                              .arg(channels)
                              .arg(channelsPerTimePoint)
                              .arg(timePointNumber(0));
                lists.clear();
                return false;
            }
        }
        const int slices = lists.front().size();
        for (size_t k = 0; k < lists.size(); ++k)
            if (lists[k].size() != slices) {
                m_error = QStringLiteral("Channel %1 of time point %2 holds %3 files, the first channel holds %4: the "
                                         "series is incomplete.")
                              .arg(int(k) % channelsPerTimePoint + 1)
                              .arg(timePointNumber(int(k) / channelsPerTimePoint))
                              .arg(lists[k].size())
                              .arg(slices);
                lists.clear();
                return false;
            }
        return true;
    }

    const int slices = points.front().size();
    for (int t = 0; t < timePoints; ++t) {
        if (points[size_t(t)].size() != slices) {
            m_error = QStringLiteral("Time point %1 holds %2 files, time point %4 holds %3: the series is incomplete.")
                          .arg(timePointNumber(t))
                          .arg(points[size_t(t)].size())
                          .arg(slices)
                          .arg(timePointNumber(0));
            lists.clear();
            return false;
        }
        QStringList list;
        list.reserve(slices);
        for (const QString& name : points[size_t(t)])
            list << full(name);
        lists.push_back(list);
    }
    return true;
}

// ------------------------------------------------------------ the name pattern

SeriesNamePattern::SeriesNamePattern(const QString& name, const std::vector<TiffSeriesGrouping::Field>& freeFields)
{
    m_tokens.reserve(size_t(name.size()));
    for (int i = 0; i < name.size(); ++i) {
        bool free = false;
        for (const auto& f : freeFields)
            free = free || (i >= f.start && i < f.start + f.length);
        if (free)
            m_tokens.push_back({Digit, QChar(), 1});
        else if (name[i] == QLatin1Char(' ')) {
            if (!m_tokens.empty() && m_tokens.back().kind == Space)
                ++m_tokens.back().count;
            else
                m_tokens.push_back({Space, QChar(), 1});
        } else
            m_tokens.push_back({Literal, name[i], 1});
    }
}

bool SeriesNamePattern::matchesAt(const QString& text, int from, size_t token) const
{
    int n = from;
    for (size_t k = token; k < m_tokens.size(); ++k) {
        const Token& t = m_tokens[k];
        if (t.kind == Space) {
            // Longest run first; a shorter one only when the rest needs it
            // (a literal white-space character after the spaces).
            int end = n;
            while (end < text.size() && text[end].isSpace())
                ++end;
            for (int stop = end; stop - n >= t.count; --stop)
                if (matchesAt(text, stop, k + 1))
                    return true;
            return false;
        }
        if (n >= text.size() || (t.kind == Literal ? text[n] != t.ch : !text[n].isDigit()))
            return false;
        ++n;
    }
    return true;
}

bool SeriesNamePattern::foundIn(const QString& text) const
{
    const int last = text.size() - int(m_tokens.size());
    for (int from = 0; from <= last; ++from)
        if (matchesAt(text, from, 0))
            return true;
    return false;
}
