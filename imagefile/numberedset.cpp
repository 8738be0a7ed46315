#include "imagefile/numberedset.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <map>
#include <numeric>

#include <dirent.h>

namespace {

// Longer runs of digits are no number a set counts (and would not fit).
constexpr int MaxDigits = 15;
// The most members a family may be expected to hold.
constexpr qint64 MaxMembers = qint64(1) << 20;
// Runs beyond this many that change within one family are not paired up
// (each pair is compared over the whole family).
constexpr size_t MaxPairedRuns = 16;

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
    // The name with its numbers taken out: the same for the names of one
    // family and for no others. The text between the runs is written with
    // its length in front, so that no character of a name can pass for a
    // mark or for the end of a piece.
    QString key;
    std::vector<Run> runs;
};

Parsed parse(const QString& name)
{
    Parsed p;
    const auto text = [&](int from, int to) {
        p.key += QString::number(to - from);
        p.key += QLatin1Char(':');
        p.key += name.midRef(from, to - from);
    };
    int i = 0, textStart = 0;
    while (i < name.size()) {
        if (!isDigit(name[i])) {
            ++i;
            continue;
        }
        text(textStart, i);
        Run r;
        r.start = i;
        while (i < name.size() && isDigit(name[i]))
            ++i;
        r.length = i - r.start;
        if (r.length <= MaxDigits) {
            r.value = name.midRef(r.start, r.length).toLongLong();
            p.key += QLatin1Char('#');
        } else {
            // Not a number: its digits must be the same in the whole family.
            p.key += QLatin1Char('L');
            text(r.start, i);
        }
        p.runs.push_back(r);
        textStart = i;
    }
    text(textStart, int(name.size()));
    return p;
}

// <0, 0, >0 as a comes before, with, after b: the text character by
// character, each run of digits by the value of its number.
int compareNumbered(const QString& a, const QString& b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const int si = i, sj = j;
            while (i < a.size() && isDigit(a[i]))
                ++i;
            while (j < b.size() && isDigit(b[j]))
                ++j;
            // The digits without their leading zeros (one kept for 0):
            // the longer is the larger, else the first digit that differs.
            int zi = si, zj = sj;
            while (zi < i - 1 && a[zi] == QLatin1Char('0'))
                ++zi;
            while (zj < j - 1 && b[zj] == QLatin1Char('0'))
                ++zj;
            if (i - zi != j - zj)
                return (i - zi) - (j - zj);
            const int c = a.midRef(zi, i - zi).compare(b.midRef(zj, j - zj));
            if (c != 0)
                return c;
            continue;
        }
        if (a[i] != b[j])
            return a[i].unicode() < b[j].unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size())
        return 0;
    return i == a.size() ? -1 : 1;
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

// Whether runs a and b change together in the family: each number of one
// goes with one number of the other.
bool changeTogether(const std::vector<Parsed>& parsed, const std::vector<int>& family, size_t a, size_t b)
{
    QHash<qint64, qint64> ab, ba;
    for (int m : family) {
        const qint64 va = parsed[size_t(m)].runs[a].value, vb = parsed[size_t(m)].runs[b].value;
        const auto x = ab.constFind(va);
        if (x != ab.constEnd() && *x != vb)
            return false;
        const auto y = ba.constFind(vb);
        if (y != ba.constEnd() && *y != va)
            return false;
        ab.insert(va, vb);
        ba.insert(vb, va);
    }
    return true;
}

struct Family
{
    std::vector<int> members;             // indices into the sorted names
    std::vector<std::vector<int>> counted; // the runs that count it, those that change together as one
};

// The families of one key's names: split by the numbers of the runs that
// do not count.
void splitFamilies(const std::vector<Parsed>& parsed, const std::vector<int>& names,
                   const std::vector<int>& countedRuns, std::vector<Family>* families)
{
    const std::vector<Run>& first = parsed[size_t(names.front())].runs;
    std::vector<size_t> changing;
    for (size_t r = 0; r < first.size(); ++r) {
        if (first[r].value < 0)
            continue;
        for (int m : names)
            if (parsed[size_t(m)].runs[r].value != first[r].value) {
                changing.push_back(r);
                break;
            }
    }
    // The runs that change together, as one (the runs the caller names
    // count each alone, and no other run counts beside them).
    std::vector<std::vector<int>> runs;
    std::vector<bool> taken(changing.size(), false);
    for (size_t k = 0; k < changing.size(); ++k) {
        if (taken[k])
            continue;
        std::vector<int> together{int(changing[k])};
        if (countedRuns.empty() && changing.size() <= MaxPairedRuns)
            for (size_t l = k + 1; l < changing.size(); ++l)
                if (!taken[l] && changeTogether(parsed, names, changing[k], changing[l])) {
                    together.push_back(int(changing[l]));
                    taken[l] = true;
                }
        runs.push_back(together);
    }
    // Which of them count the members.
    std::vector<bool> counts(runs.size(), false);
    if (!countedRuns.empty()) {
        for (size_t k = 0; k < runs.size(); ++k)
            for (int r : runs[k])
                counts[k] = counts[k] || std::find(countedRuns.begin(), countedRuns.end(), r) != countedRuns.end();
    } else if (!runs.empty()) {
        // The run of the most numbers; on a tie the last (the numbers that
        // change fastest in most names).
        size_t best = 0;
        int most = -1;
        for (size_t k = 0; k < runs.size(); ++k) {
            QHash<qint64, bool> numbers;
            for (int m : names)
                numbers.insert(parsed[size_t(m)].runs[size_t(runs[k].front())].value, true);
            if (numbers.size() >= most) {
                most = numbers.size();
                best = k;
            }
        }
        counts[best] = true;
    }
    std::vector<std::vector<int>> counted;
    std::vector<int> apart; // the runs whose numbers tell families apart
    for (size_t k = 0; k < runs.size(); ++k) {
        if (counts[k])
            counted.push_back(runs[k]);
        else if (countedRuns.empty())
            apart.insert(apart.end(), runs[k].begin(), runs[k].end());
    }
    std::map<Tuple, size_t> familyOf;
    for (int m : names) {
        Tuple t;
        for (int r : apart)
            t.push_back(parsed[size_t(m)].runs[size_t(r)].value);
        const auto found = familyOf.find(t);
        if (found != familyOf.end()) {
            (*families)[found->second].members.push_back(m);
        } else {
            familyOf.emplace(t, families->size());
            families->push_back(Family{{m}, counted});
        }
    }
}

// The names (with their folder, if given) missing from the numbers of the
// family.
QStringList missingFrom(const QStringList& names, const std::vector<Parsed>& parsed, const Family& family)
{
    if (family.members.size() < 3 || family.counted.empty())
        return QStringList();
    // The members held, by the numbers of their counted runs (the first of
    // runs that change together).
    std::map<Tuple, int> held;
    for (int m : family.members) {
        Tuple t;
        for (const auto& runs : family.counted)
            t.push_back(parsed[size_t(m)].runs[size_t(runs.front())].value);
        held.emplace(t, m);
    }
    std::vector<std::vector<qint64>> expected;
    std::vector<std::map<qint64, int>> heldWith(family.counted.size()); // per run: a member of each number
    qint64 combinations = 1;
    for (size_t k = 0; k < family.counted.size(); ++k) {
        std::vector<qint64> numbers;
        for (const auto& h : held) {
            numbers.push_back(h.first[k]);
            heldWith[k].emplace(h.first[k], h.second);
        }
        if (family.counted[k].size() == 1) {
            expected.push_back(expectedNumbers(numbers));
        } else {
            // Runs that change together step nowhere: what the other run
            // would hold at a missing number is not known.
            std::sort(numbers.begin(), numbers.end());
            numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
            expected.push_back(numbers);
        }
        combinations *= qint64(expected.back().size());
        if (combinations > MaxMembers)
            return QStringList();
    }
    if (combinations > 2 * qint64(held.size()) || combinations == qint64(held.size()))
        return QStringList();

    // Every combination in order; a missing one is named after the member
    // held before it (the first held when none is), its runs rewritten from
    // the last.
    QStringList missing;
    std::vector<size_t> at(family.counted.size(), 0);
    int before = held.begin()->second;
    for (qint64 n = 0; n < combinations; ++n) {
        Tuple t;
        for (size_t k = 0; k < family.counted.size(); ++k)
            t.push_back(expected[k][at[k]]);
        const auto found = held.find(t);
        if (found != held.end()) {
            before = found->second;
        } else {
            std::vector<std::pair<int, QString>> texts; // run, its text
            for (size_t k = 0; k < family.counted.size(); ++k) {
                const std::vector<int>& runs = family.counted[k];
                if (runs.size() == 1) {
                    const Run& r = parsed[size_t(before)].runs[size_t(runs.front())];
                    texts.emplace_back(runs.front(),
                                       QString::number(t[k]).rightJustified(r.length, QLatin1Char('0')));
                } else {
                    const int source = heldWith[k].at(t[k]);
                    for (int run : runs) {
                        const Run& r = parsed[size_t(source)].runs[size_t(run)];
                        texts.emplace_back(run, names[source].mid(r.start, r.length));
                    }
                }
            }
            std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            QString name = names[before];
            for (const auto& text : texts) {
                const Run& r = parsed[size_t(before)].runs[size_t(text.first)];
                name.replace(r.start, r.length, text.second);
            }
            missing << name;
        }
        for (size_t k = family.counted.size(); k-- > 0;) {
            if (++at[k] < expected[k].size())
                break;
            at[k] = 0;
        }
    }
    return missing;
}

} // namespace

namespace numberedset {

Set setOf(const QStringList& listed, const std::vector<int>& countedRuns)
{
    Set set;
    QStringList names = listed;
    sortNames(names);
    names.removeDuplicates();
    if (names.isEmpty())
        return set;

    std::vector<Parsed> parsed;
    parsed.reserve(size_t(names.size()));
    QHash<QString, size_t> keyOf;
    std::vector<std::vector<int>> keys; // the names of each key, in the order first met
    for (int i = 0; i < names.size(); ++i) {
        parsed.push_back(parse(names[i]));
        const auto found = keyOf.constFind(parsed.back().key);
        if (found != keyOf.constEnd()) {
            keys[*found].push_back(i);
        } else {
            keyOf.insert(parsed.back().key, keys.size());
            keys.push_back({i});
        }
    }
    std::vector<Family> families;
    for (const std::vector<int>& k : keys)
        splitFamilies(parsed, k, countedRuns, &families);

    // The family of the most names; on a tie the one whose first name
    // comes first.
    const Family* chosen = &families.front();
    for (const Family& f : families)
        if (f.members.size() > chosen->members.size()
            || (f.members.size() == chosen->members.size() && f.members.front() < chosen->members.front()))
            chosen = &f;
    if (chosen->members.size() < 2) {
        set.members = names; // no two names make a family
        return set;
    }
    std::vector<bool> member(size_t(names.size()), false);
    for (int m : chosen->members) {
        member[size_t(m)] = true;
        set.members << names[m];
    }
    set.members += missingFrom(names, parsed, *chosen);
    sortNames(set.members);
    set.members.removeDuplicates();
    for (int i = 0; i < names.size(); ++i)
        if (!member[size_t(i)])
            set.leftOut << names[i];
    return set;
}

Set listSet(const QString& folder, const std::function<bool(const QString&)>& matches,
            const std::vector<int>& countedRuns)
{
    return setOf(listFolder(folder, matches), countedRuns);
}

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
    // Case-folded keys made once: folding character by character for every
    // comparison costs more than the whole listing.
    std::vector<std::pair<QString, int>> keys;
    keys.reserve(size_t(names.size()));
    for (int i = 0; i < names.size(); ++i)
        keys.emplace_back(names[i].toCaseFolded(), i);
    std::sort(keys.begin(), keys.end(), [&names](const auto& a, const auto& b) {
        int c = compareNumbered(a.first, b.first);
        if (c == 0)
            c = a.first.compare(b.first);
        return c != 0 ? c < 0 : names[a.second] < names[b.second];
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto& k : keys)
        sorted << names[k.second];
    names.swap(sorted);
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
