#include "imagefile/numberedset.h"

#include <QFile>
#include <QHash>
#include <QVarLengthArray>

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
    // its length in front (two characters), so that no character of a name
    // can pass for a mark or for the end of a piece.
    QString key;
    std::vector<Run> runs;
};

Parsed parse(const QString& name)
{
    Parsed p;
    const QChar* c = name.constData();
    const int n = name.size();
    // Each piece of text takes two characters more, each run three more at
    // most (a run follows one other character at least, but for the first):
    // the key is written in place, then copied at its length.
    QVarLengthArray<ushort, 256> key(n + 3 * ((n + 1) / 2) + 6);
    ushort* out = key.data();
    ushort* const begin = out;
    p.runs.reserve(4);
    const auto text = [&](int from, int to) {
        const uint length = uint(to - from);
        *out++ = ushort(length & 0xffff);
        *out++ = ushort(length >> 16);
        std::copy(c + from, c + to, reinterpret_cast<QChar*>(out));
        out += length;
    };
    int i = 0, textStart = 0;
    while (i < n) {
        if (!isDigit(c[i])) {
            ++i;
            continue;
        }
        text(textStart, i);
        Run r;
        r.start = i;
        qint64 value = 0;
        while (i < n && isDigit(c[i])) {
            if (i - r.start < MaxDigits)
                value = value * 10 + (c[i].unicode() - '0');
            ++i;
        }
        r.length = i - r.start;
        if (r.length <= MaxDigits) {
            r.value = value;
            *out++ = '#';
        } else {
            // Not a number: its digits must be the same in the whole family.
            *out++ = 'L';
            text(r.start, i);
        }
        p.runs.push_back(r);
        textStart = i;
    }
    text(textStart, n);
    p.key = QString(reinterpret_cast<const QChar*>(begin), int(out - begin));
    return p;
}

// The key that orders a name: its case-folded text with each run of digits
// written as "0", the count of its digits without leading zeros (two
// characters) and those digits, so that plain comparison of keys compares
// numbers by value (a longer number is larger, else its first digit that
// differs decides) and a number against other text as a digit.
// A run takes three characters more than its digits and follows one other
// character at least (but for the first).
size_t orderKeyBound(const QString& name)
{
    return size_t(name.size()) + 3 * ((size_t(name.size()) + 1) / 2);
}

// Writes the key at `out` (room for orderKeyBound characters); returns its
// end.
ushort* writeOrderKey(const QString& name, ushort* out)
{
    const QChar* c = name.constData();
    const int n = name.size();
    for (int i = 0; i < n;) {
        const ushort u = c[i].unicode();
        if (u < 0x80) {
            if (u < '0' || u > '9') {
                // Plain text folds as its lower case.
                *out++ = (u >= 'A' && u <= 'Z') ? ushort(u + ('a' - 'A')) : u;
                ++i;
                continue;
            }
        } else {
            // Folded one by one (the halves of a pair as they are).
            *out++ = c[i].isSurrogate() ? u : ushort(QChar::toCaseFolded(uint(u)));
            ++i;
            continue;
        }
        const int start = i;
        while (i < n && isDigit(c[i]))
            ++i;
        int z = start;
        while (z < i - 1 && c[z] == QLatin1Char('0'))
            ++z;
        const uint digits = uint(i - z);
        *out++ = '0';
        *out++ = ushort(digits >> 16);
        *out++ = ushort(digits & 0xffff);
        std::copy(c + z, c + i, reinterpret_cast<QChar*>(out));
        out += digits;
    }
    return out;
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
    if (apart.empty()) {
        // Nothing tells families apart: the names are one.
        families->push_back(Family{names, counted});
        return;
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
    // The numbers of member h are numbers[h * width ...]; a member whose
    // numbers another before it holds already is no other one.
    const size_t width = family.counted.size();
    std::vector<qint64> numbersOf;
    numbersOf.reserve(family.members.size() * width);
    for (int m : family.members)
        for (const auto& runs : family.counted)
            numbersOf.push_back(parsed[size_t(m)].runs[size_t(runs.front())].value);
    const auto tupleLess = [&numbersOf, width](size_t a, size_t b) {
        return std::lexicographical_compare(numbersOf.begin() + std::ptrdiff_t(a * width),
                                            numbersOf.begin() + std::ptrdiff_t((a + 1) * width),
                                            numbersOf.begin() + std::ptrdiff_t(b * width),
                                            numbersOf.begin() + std::ptrdiff_t((b + 1) * width));
    };
    std::vector<size_t> held(family.members.size()); // members by their numbers, each numbers once
    std::iota(held.begin(), held.end(), size_t(0));
    // Names in number order mostly hold their numbers in order already.
    if (!std::is_sorted(held.begin(), held.end(), tupleLess))
        std::stable_sort(held.begin(), held.end(), tupleLess);
    held.erase(std::unique(held.begin(), held.end(),
                           [&tupleLess](size_t a, size_t b) { return !tupleLess(a, b) && !tupleLess(b, a); }),
               held.end());
    const auto number = [&numbersOf, width](size_t h, size_t k) { return numbersOf[h * width + k]; };
    const auto member = [&family](size_t h) { return family.members[h]; };

    std::vector<std::vector<qint64>> expected;
    std::vector<std::map<qint64, int>> heldWith(width); // per run changing with others: a member of each number
    qint64 combinations = 1;
    for (size_t k = 0; k < width; ++k) {
        std::vector<qint64> numbers;
        numbers.reserve(held.size());
        for (size_t h : held)
            numbers.push_back(number(h, k));
        if (family.counted[k].size() > 1)
            for (size_t h : held)
                heldWith[k].emplace(number(h, k), member(h));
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
    // Both in the same order: the members held are met walking along.
    QStringList missing;
    std::vector<size_t> at(width, 0);
    Tuple t(width);
    auto next = held.begin();
    int before = member(held.front());
    for (qint64 n = 0; n < combinations; ++n) {
        for (size_t k = 0; k < width; ++k)
            t[k] = expected[k][at[k]];
        const auto below = [&](size_t h) {
            return std::lexicographical_compare(numbersOf.begin() + std::ptrdiff_t(h * width),
                                                numbersOf.begin() + std::ptrdiff_t((h + 1) * width), t.begin(),
                                                t.end());
        };
        while (next != held.end() && below(*next))
            ++next;
        bool found = false;
        if (next != held.end()) {
            found = true;
            for (size_t k = 0; k < width && found; ++k)
                found = number(*next, k) == t[k];
        }
        if (found) {
            before = member(*next);
            ++next;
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
    QStringList names = listed;
    sortNames(names);
    return setOfSorted(names, countedRuns);
}

Set setOfSorted(const QStringList& sorted, const std::vector<int>& countedRuns)
{
    Set set;
    QStringList names = sorted;
    // Sorted: a name listed twice is next to itself.
    if (std::adjacent_find(sorted.cbegin(), sorted.cend()) != sorted.cend())
        names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.isEmpty())
        return set;

    std::vector<Parsed> parsed;
    parsed.reserve(size_t(names.size()));
    QHash<QString, size_t> keyOf;
    std::vector<std::vector<int>> keys; // the names of each key, in the order first met
    size_t lastKey = 0;                 // the key of the name before
    for (int i = 0; i < names.size(); ++i) {
        parsed.push_back(parse(names[i]));
        // Names of one key mostly come one after another.
        if (i > 0 && parsed[size_t(i) - 1].key == parsed.back().key) {
            keys[lastKey].push_back(i);
            continue;
        }
        const auto found = keyOf.constFind(parsed.back().key);
        if (found != keyOf.constEnd()) {
            lastKey = *found;
        } else {
            lastKey = keys.size();
            keyOf.insert(parsed.back().key, lastKey);
            keys.emplace_back();
        }
        keys[lastKey].push_back(i);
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
    if (chosen->members.size() == size_t(names.size())) {
        // Every name is a member, in its place.
        set.members = names;
        member.assign(member.size(), true);
    } else {
        set.members.reserve(int(chosen->members.size()));
        for (int m : chosen->members) {
            member[size_t(m)] = true;
            set.members << names[m];
        }
    }
    // The names are in order: only members made up need a place.
    const QStringList missing = missingFrom(names, parsed, *chosen);
    if (!missing.isEmpty()) {
        set.members += missing;
        sortNames(set.members);
        set.members.removeDuplicates();
    }
    for (int i = 0; i < names.size(); ++i)
        if (!member[size_t(i)])
            set.leftOut << names[i];
    return set;
}

Set listSet(const QString& folder, const std::function<bool(const QString&)>& matches,
            const std::vector<int>& countedRuns)
{
    return setOfSorted(listFolder(folder, matches), countedRuns);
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
    // Keys made once, side by side in one buffer: the comparisons of a
    // sort are then plain ones.
    const int count = names.size();
    size_t room = 0;
    for (const QString& name : names)
        room += orderKeyBound(name);
    std::vector<ushort> text(room);
    struct Keyed
    {
        QStringView key;
        int index;
    };
    std::vector<Keyed> keys;
    keys.reserve(size_t(count));
    ushort* out = text.data();
    for (int i = 0; i < count; ++i) {
        ushort* const end = writeOrderKey(names[i], out);
        keys.push_back({QStringView(out, end - out), i});
        out = end;
    }
    const auto before = [&names](const Keyed& a, const Keyed& b) {
        int c = a.key.compare(b.key);
        if (c == 0)
            c = names[a.index].compare(names[b.index], Qt::CaseInsensitive);
        return c != 0 ? c < 0 : names[a.index] < names[b.index];
    };
    // A listing sorted once is sorted again at the cost of one pass.
    if (std::is_sorted(keys.begin(), keys.end(), before))
        return;
    std::sort(keys.begin(), keys.end(), before);
    QStringList sorted;
    sorted.reserve(count);
    for (const Keyed& k : keys)
        sorted << names[k.index];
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
