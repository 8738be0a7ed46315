#include "ui/main/numberedset.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include <dirent.h>

namespace {

// Longer runs of digits are no number a set counts (and would not fit).
constexpr int MaxDigits = 15;
// The most members a family may be expected to hold.
constexpr qint64 MaxMembers = qint64(1) << 20;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

struct Run
{
    int start = 0;
    int length = 0;
    qint64 value = -1; // -1: too long to be a number
};

struct Parsed
{
    QString skeleton; // the name with each number replaced by one mark
    std::vector<Run> runs;
};

Parsed parse(const QString& name)
{
    Parsed p;
    int i = 0;
    while (i < name.size()) {
        if (!isDigit(name[i])) {
            p.skeleton += name[i++];
            continue;
        }
        Run r;
        r.start = i;
        while (i < name.size() && isDigit(name[i]))
            ++i;
        r.length = i - r.start;
        if (r.length <= MaxDigits) {
            r.value = name.midRef(r.start, r.length).toLongLong();
            p.skeleton += QChar(1);
        } else {
            // Not a number: its digits must be the same in the whole family.
            p.skeleton += QChar(2) + name.mid(r.start, r.length);
        }
        p.runs.push_back(r);
    }
    return p;
}

using Tuple = std::vector<qint64>;

// The numbers a counted run is expected to hold: every step between its
// first and last, unless that would be more than twice the numbers it has.
std::vector<qint64> expectedNumbers(std::vector<qint64> held)
{
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    if (held.size() < 2)
        return held;
    // Two numbers tell no step of their own: one apart, as most sets count.
    qint64 step = held.size() == 2 ? 1 : 0;
    for (size_t k = 1; k < held.size() && held.size() > 2; ++k)
        step = std::gcd(step, held[k] - held[k - 1]);
    const qint64 count = (held.back() - held.front()) / step + 1;
    if (count > 2 * qint64(held.size()) || count > MaxMembers)
        return held;
    std::vector<qint64> all;
    all.reserve(size_t(count));
    for (qint64 v = held.front(); v <= held.back(); v += step)
        all.push_back(v);
    return all;
}

// `name` with the counted runs holding the tuple's numbers, each written
// with as many digits as the name's own.
QString renamed(const QString& name, const Parsed& parsed, const std::vector<int>& runs, const Tuple& numbers)
{
    std::vector<std::pair<int, qint64>> order; // run, number
    for (size_t k = 0; k < runs.size(); ++k)
        order.emplace_back(runs[k], numbers[k]);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QString result = name;
    for (const auto& o : order) {
        const Run& r = parsed.runs[size_t(o.first)];
        result.replace(r.start, r.length, QString::number(o.second).rightJustified(r.length, QLatin1Char('0')));
    }
    return result;
}

} // namespace

namespace numberedset {

QStringList listFolder(const QString& folder, const std::function<bool(const QString&)>& matches)
{
    // The names from the directory itself: no look-up per entry, since
    // whatever an entry is, it keeps its place.
    QStringList names;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = opendir(path.constData());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!matches || matches(name))
            names << name;
    }
    closedir(dir);
    sortNames(names);
    return names;
}

void sortNames(QStringList& names)
{
    // Case-folded keys made once: comparing without case character by
    // character for every comparison costs more than the whole listing.
    std::vector<std::pair<QString, int>> keys;
    keys.reserve(size_t(names.size()));
    for (int i = 0; i < names.size(); ++i)
        keys.emplace_back(names[i].toCaseFolded(), i);
    std::sort(keys.begin(), keys.end(), [&names](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : names[a.second] < names[b.second];
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto& k : keys)
        sorted << names[k.second];
    names.swap(sorted);
}

QStringList missingMembers(const QStringList& names, const std::vector<int>& countedRuns)
{
    std::vector<Parsed> parsed;
    parsed.reserve(size_t(names.size()));
    QHash<QString, std::vector<int>> families;
    QStringList order; // the families in the order first met
    for (int i = 0; i < names.size(); ++i) {
        parsed.push_back(parse(names[i]));
        std::vector<int>& family = families[parsed.back().skeleton];
        if (family.empty())
            order << parsed.back().skeleton;
        family.push_back(i);
    }

    QStringList missing;
    for (const QString& skeleton : order) {
        const std::vector<int>& family = families[skeleton];
        if (family.size() < 2)
            continue;
        const std::vector<Run>& first = parsed[size_t(family.front())].runs;
        std::vector<int> runs;
        if (!countedRuns.empty()) {
            for (int r : countedRuns)
                if (r >= 0 && size_t(r) < first.size() && first[size_t(r)].value >= 0
                    && std::find(runs.begin(), runs.end(), r) == runs.end())
                    runs.push_back(r);
            std::sort(runs.begin(), runs.end());
        } else {
            for (size_t r = 0; r < first.size(); ++r) {
                if (first[r].value < 0)
                    continue;
                for (int m : family)
                    if (parsed[size_t(m)].runs[r].value != first[r].value) {
                        runs.push_back(int(r));
                        break;
                    }
            }
        }
        if (runs.empty())
            continue;

        // The members held, by their counted numbers.
        std::map<Tuple, int> held;
        for (int m : family) {
            Tuple t;
            for (int r : runs)
                t.push_back(parsed[size_t(m)].runs[size_t(r)].value);
            held.emplace(t, m);
        }
        std::vector<std::vector<qint64>> expected;
        qint64 combinations = 1;
        for (size_t k = 0; k < runs.size(); ++k) {
            std::vector<qint64> numbers;
            for (const auto& h : held)
                numbers.push_back(h.first[k]);
            expected.push_back(expectedNumbers(numbers));
            combinations *= qint64(expected.back().size());
            if (combinations > MaxMembers)
                break;
        }
        if (combinations > MaxMembers || combinations > 2 * qint64(held.size())
            || combinations == qint64(held.size()))
            continue;

        // Every combination in order; a missing one is named after the
        // member held before it (the first held when none is).
        std::vector<size_t> at(runs.size(), 0);
        int before = held.begin()->second;
        for (qint64 n = 0; n < combinations; ++n) {
            Tuple t;
            for (size_t k = 0; k < runs.size(); ++k)
                t.push_back(expected[k][at[k]]);
            const auto found = held.find(t);
            if (found != held.end())
                before = found->second;
            else
                missing << renamed(names[before], parsed[size_t(before)], runs, t);
            for (size_t k = runs.size(); k-- > 0;) {
                if (++at[k] < expected[k].size())
                    break;
                at[k] = 0;
            }
        }
    }
    sortNames(missing);
    missing.removeDuplicates();
    return missing;
}

QStringList withMissingMembers(const QStringList& names, const std::vector<int>& countedRuns)
{
    const QStringList missing = missingMembers(names, countedRuns);
    if (missing.isEmpty())
        return names;
    QStringList all = names + missing;
    sortNames(all);
    return all;
}

int runAt(const QString& name, int position)
{
    int run = -1;
    for (int i = 0; i < name.size();) {
        if (!isDigit(name[i])) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < name.size() && isDigit(name[i]))
            ++i;
        ++run;
        if (position >= start && position < i)
            return run;
    }
    return -1;
}

} // namespace numberedset
