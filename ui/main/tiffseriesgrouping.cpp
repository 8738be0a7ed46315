#include "ui/main/tiffseriesgrouping.h"

#include "imagefile/numberedset.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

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

namespace {

bool isNumberDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// What a name's numbers tell the grouping: the key shared by the names of
// one time point (or of one channel of a time point) and no others. It is
// the name with the digits of each of its value runs written as their value
// (no leading zeros: t1 and t01 are one time point) and those of each of
// its free runs left out, a mark in their place; other runs stay as they
// are. The runs are the name's maximal runs of the digits 0-9, numbered
// from 0 (-1: none). A name that lacks one of the runs is a group of its own.
class NumberKey
{
public:
    NumberKey(int valueA, int valueB, int freeA, int freeB) : m_value{valueA, valueB}, m_free{freeA, freeB}
    {
        m_last = std::max({valueA, valueB, freeA, freeB});
    }

    QString of(const QString& name) const
    {
        QString key;
        key.reserve(name.size() + 2);
        const QChar* c = name.constData();
        const int n = name.size();
        int run = -1;
        for (int i = 0; i < n;) {
            if (!isNumberDigit(c[i])) {
                key += c[i++];
                continue;
            }
            const int start = i;
            while (i < n && isNumberDigit(c[i]))
                ++i;
            ++run;
            switch (roleOf(run)) {
            case Free:
                key += QChar(0);
                break;
            case Value:
                key.append(c + valueStart(c, start, i), i - valueStart(c, start, i));
                break;
            case Literal:
                key.append(c + start, i - start);
                break;
            }
        }
        // Two marks never stand side by side in a key: runs are apart.
        if (run < m_last)
            return QString(2, QChar(0)) + name;
        return key;
    }

    // The key of one name, to match other names against without making
    // their keys: the name's text between its runs and, for each run, what
    // the other name's run must hold.
    class Template
    {
    public:
        Template(const NumberKey& key, const QString& name) : m_name(name)
        {
            const QChar* c = name.constData();
            const int n = name.size();
            int run = -1, text = 0;
            for (int i = 0; i < n;) {
                if (!isNumberDigit(c[i])) {
                    ++i;
                    continue;
                }
                if (i > text)
                    m_pieces.push_back({Text, text, i});
                const int start = i;
                while (i < n && isNumberDigit(c[i]))
                    ++i;
                const Role role = key.roleOf(++run);
                m_pieces.push_back({role, role == Value ? valueStart(c, start, i) : start, i});
                text = i;
            }
            if (n > text)
                m_pieces.push_back({Text, text, n});
            m_whole = run >= key.m_last;
        }

        // Whether `name` has the key of the template's name.
        bool matches(const QString& name) const
        {
            if (!m_whole)
                return name == m_name; // a name that lacks a run is its own
            const QChar* own = m_name.constData();
            const QChar* c = name.constData();
            const int n = name.size();
            int i = 0;
            for (const Piece& p : m_pieces) {
                if (p.kind == Text) {
                    if (n - i < p.end - p.start)
                        return false;
                    for (int k = p.start; k < p.end; ++k)
                        if (c[i++] != own[k])
                            return false;
                    continue;
                }
                int start = i;
                while (i < n && isNumberDigit(c[i]))
                    ++i;
                if (i == start)
                    return false;
                if (p.kind == Free)
                    continue;
                if (p.kind == Value)
                    start = valueStart(c, start, i);
                if (i - start != p.end - p.start)
                    return false;
                for (int k = p.start; k < p.end; ++k)
                    if (c[start++] != own[k])
                        return false;
            }
            return i == n;
        }

    private:
        // Text: characters to match as they are; Literal, Value, Free: a run
        // of digits (for a value without its leading zeros).
        struct Piece
        {
            int kind;
            int start, end;
        };
        static constexpr int Text = -1;
        QString m_name;
        std::vector<Piece> m_pieces;
        bool m_whole = true;
    };

private:
    enum Role { Literal, Value, Free };
    Role roleOf(int run) const
    {
        if (run == m_free[0] || run == m_free[1])
            return Free;
        if (run == m_value[0] || run == m_value[1])
            return Value;
        return Literal;
    }
    // Where the value of the digits from start to end begins: past its
    // leading zeros, the last digit kept.
    static int valueStart(const QChar* c, int start, int end)
    {
        while (start < end - 1 && c[start] == QLatin1Char('0'))
            ++start;
        return start;
    }

    int m_value[2];
    int m_free[2];
    int m_last = -1;
};

// The names in groups of equal keys, each group in the order the names
// come, the groups in the order of their first names.
std::vector<QStringList> groupsOf(const QStringList& names, const NumberKey& key)
{
    std::vector<QStringList> groups;
    QHash<QString, size_t> groupOf;
    size_t last = 0; // the group of the name before
    std::unique_ptr<NumberKey::Template> lastKey;
    for (const QString& name : names) {
        // The names of one group mostly come one after another.
        if (lastKey && lastKey->matches(name)) {
            groups[last] << name;
            continue;
        }
        const QString k = key.of(name);
        const auto found = groupOf.constFind(k);
        if (found != groupOf.constEnd()) {
            last = *found;
        } else {
            last = groups.size();
            groupOf.insert(k, last);
            groups.emplace_back();
        }
        groups[last] << name;
        lastKey = std::make_unique<NumberKey::Template>(key, groups[last].front());
    }
    return groups;
}

} // namespace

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
    // Each chosen field's place among the picked name's numbers; -1: not
    // chosen.
    const QString& reference = picked.isEmpty() ? listing.front() : picked;
    const auto runOf = [&reference](const Field& f) {
        return f.chosen() ? numberedset::runAt(reference, f.start) : -1;
    };
    const int timeRun = runOf(time), sliceRun = runOf(slice), channelRun = runOf(channel);

    // Time points: the names of one time number.
    std::vector<QStringList> points;
    if (time.chosen())
        points = groupsOf(listing, NumberKey(timeRun, -1, sliceRun, channelRun));
    else
        points.push_back(listing);
    timePoints = int(points.size());

    if (channel.chosen()) {
        const NumberKey channelKey(timeRun, channelRun, sliceRun, -1);
        for (int t = 0; t < timePoints; ++t) {
            const std::vector<QStringList> channels = groupsOf(points[size_t(t)], channelKey);
            for (const QStringList& names : channels) {
                QStringList list;
                list.reserve(names.size());
                for (const QString& name : names)
                    list << full(name);
                lists.push_back(list);
            }
            const int count = int(channels.size());
            if (t == 0)
                channelsPerTimePoint = count;
            else if (count != channelsPerTimePoint) {
                m_error = QStringLiteral("Time point %1 has %2 channels, time point %4 has %3: the series is incomplete.")
                              .arg(t + 1)
                              .arg(count)
                              .arg(channelsPerTimePoint)
                              .arg(1);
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
                              .arg(int(k) / channelsPerTimePoint + 1)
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
                          .arg(t + 1)
                          .arg(points[size_t(t)].size())
                          .arg(slices)
                          .arg(1);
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
