#include "imagefile/numberedset.h"

#include <QFile>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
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
    QVarLengthArray<Run, 4> runs;
};

// One UTF-16 unit folded as the order folds it: plain text as its lower
// case, other characters case-folded one by one (the halves of a pair as
// they are).
ushort foldedUnit(QChar ch)
{
    const ushort u = ch.unicode();
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? ushort(u + ('a' - 'A')) : u;
    return ch.isSurrogate() ? u : ushort(QChar::toCaseFolded(uint(u)));
}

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
    // The text folded as the order folds it (see writeOrderKey): names
    // that differ only in case are of one family.
    const auto text = [&](int from, int to) {
        const uint length = uint(to - from);
        *out++ = ushort(length & 0xffff);
        *out++ = ushort(length >> 16);
        for (int k = from; k < to; ++k)
            *out++ = foldedUnit(c[k]);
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
        if (u < '0' || u > '9') {
            *out++ = foldedUnit(c[i]);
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

// The step of numbers held (distinct, in order) when it leaves no doubt
// which numbers are missing (see the header); 0 otherwise. `difference(i)`:
// the difference between neighbours i and i + 1 (each above 0), of
// `count` differences.
template <typename Difference>
qint64 stepOf(size_t count, const Difference& difference)
{
    if (count < 2)
        return 0; // two numbers tell no step of their own
    qint64 step = difference(0);
    for (size_t i = 1; i < count; ++i)
        step = std::min(step, difference(i));
    if (step <= 0)
        return 0;
    size_t atStep = 0;
    qint64 missing = 0;
    bool largerBefore = false;
    for (size_t i = 0; i < count; ++i) {
        const qint64 d = difference(i);
        if (d % step != 0)
            return 0;
        if (d == step) {
            ++atStep;
            largerBefore = false;
            continue;
        }
        if (largerBefore)
            return 0; // a larger interval twice in a row: the interval changed
        largerBefore = true;
        missing += d / step - 1;
        if (missing > qint64(count))
            return 0; // more missing than neighbours: never at the step often enough
    }
    if (2 * atStep < count || qint64(atStep) < missing)
        return 0;
    return step;
}

// The numbers a counted run of a grid is expected to hold: every step
// between its first and last when the step leaves no doubt, else those held.
std::vector<qint64> expectedNumbers(std::vector<qint64> held)
{
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    if (held.size() < 3)
        return held;
    const qint64 step = stepOf(held.size() - 1, [&held](size_t i) { return held[i + 1] - held[i]; });
    if (step == 0)
        return held;
    const qint64 count = (held.back() - held.front()) / step + 1;
    if (count == qint64(held.size()) || count > MaxMembers)
        return held;
    std::vector<qint64> all;
    all.reserve(size_t(count));
    for (qint64 v = held.front(); v <= held.back(); v += step)
        all.push_back(v);
    return all;
}

// Whether runs a and b change together among `members`: each number of one
// goes with one number of the other.
bool changeTogether(const std::vector<Parsed>& parsed, const std::vector<int>& members, size_t a, size_t b)
{
    QHash<qint64, qint64> ab, ba;
    for (int m : members) {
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

// The runs that vary among `members` (none of two names differs in all
// its numbers), those that change together as one, left to right by their
// first run. `paired`: whether runs are paired up at all.
std::vector<std::vector<int>> varyingRuns(const std::vector<Parsed>& parsed, const std::vector<int>& members,
                                          bool paired)
{
    const auto& first = parsed[size_t(members.front())].runs;
    std::vector<size_t> changing;
    for (size_t r = 0; r < first.size(); ++r) {
        if (first[r].value < 0)
            continue;
        for (int m : members)
            if (parsed[size_t(m)].runs[r].value != first[r].value) {
                changing.push_back(r);
                break;
            }
    }
    std::vector<std::vector<int>> runs;
    std::vector<bool> taken(changing.size(), false);
    for (size_t k = 0; k < changing.size(); ++k) {
        if (taken[k])
            continue;
        std::vector<int> together{int(changing[k])};
        if (paired && changing.size() <= MaxPairedRuns)
            for (size_t l = k + 1; l < changing.size(); ++l)
                if (!taken[l] && changeTogether(parsed, members, changing[k], changing[l])) {
                    together.push_back(int(changing[l]));
                    taken[l] = true;
                }
        runs.push_back(together);
    }
    return runs;
}

// The names (with their folder, if given) missing from a grid of numbers:
// every combination of the counted runs' expected numbers that no member
// holds. `members`: in order, no two of the same numbers.
QStringList missingFromGrid(const QStringList& names, const std::vector<Parsed>& parsed,
                            const std::vector<int>& members, const std::vector<int>& counted)
{
    if (members.size() < 3 || counted.empty())
        return QStringList();
    // The numbers of member h are numbers[h * width ...]; a member whose
    // numbers another before it holds already is no other one.
    const size_t width = counted.size();
    std::vector<qint64> numbersOf;
    numbersOf.reserve(members.size() * width);
    for (int m : members)
        for (int run : counted)
            numbersOf.push_back(parsed[size_t(m)].runs[size_t(run)].value);
    const auto tupleLess = [&numbersOf, width](size_t a, size_t b) {
        return std::lexicographical_compare(numbersOf.begin() + std::ptrdiff_t(a * width),
                                            numbersOf.begin() + std::ptrdiff_t((a + 1) * width),
                                            numbersOf.begin() + std::ptrdiff_t(b * width),
                                            numbersOf.begin() + std::ptrdiff_t((b + 1) * width));
    };
    std::vector<size_t> held(members.size()); // members by their numbers, each numbers once
    std::iota(held.begin(), held.end(), size_t(0));
    // Names in number order mostly hold their numbers in order already.
    if (!std::is_sorted(held.begin(), held.end(), tupleLess))
        std::stable_sort(held.begin(), held.end(), tupleLess);
    held.erase(std::unique(held.begin(), held.end(),
                           [&tupleLess](size_t a, size_t b) { return !tupleLess(a, b) && !tupleLess(b, a); }),
               held.end());
    const auto number = [&numbersOf, width](size_t h, size_t k) { return numbersOf[h * width + k]; };
    const auto member = [&members](size_t h) { return members[h]; };

    std::vector<std::vector<qint64>> expected;
    qint64 combinations = 1;
    for (size_t k = 0; k < width; ++k) {
        std::vector<qint64> numbers;
        numbers.reserve(held.size());
        for (size_t h : held)
            numbers.push_back(number(h, k));
        expected.push_back(expectedNumbers(numbers));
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
            std::vector<std::pair<int, qint64>> runs; // run, its number
            for (size_t k = 0; k < width; ++k)
                runs.emplace_back(counted[k], t[k]);
            std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            QString name = names[before];
            for (const auto& run : runs) {
                const Run& r = parsed[size_t(before)].runs[size_t(run.first)];
                name.replace(r.start, r.length, QString::number(run.second).rightJustified(r.length, QLatin1Char('0')));
            }
            missing << name;
        }
        for (size_t k = width; k-- > 0;) {
            if (++at[k] < expected[k].size())
                break;
            at[k] = 0;
        }
    }
    return missing;
}

// The names missing from a series counted by one number (`runs`: the runs
// that change together as it). `members` in order, each of other numbers,
// so the first run's numbers rise strictly along them.
QStringList missingFromSeries(const QStringList& names, const std::vector<Parsed>& parsed,
                              const std::vector<int>& members, const std::vector<int>& runs)
{
    const size_t n = members.size();
    if (n < 3)
        return QStringList();
    const auto value = [&](size_t i, size_t k) { return parsed[size_t(members[i])].runs[size_t(runs[k])].value; };
    // Per run: its step (0: it does not step), and whether it falls.
    std::vector<qint64> steps(runs.size(), 0);
    std::vector<qint64> signs(runs.size(), 1);
    size_t first = runs.size(); // the first run that steps: its gaps are the set's
    for (size_t k = 0; k < runs.size(); ++k) {
        signs[k] = value(1, k) < value(0, k) ? -1 : 1;
        const auto difference = [&](size_t i) { return signs[k] * (value(i + 1, k) - value(i, k)); };
        bool monotonic = true;
        for (size_t i = 0; i + 1 < n && monotonic; ++i)
            monotonic = difference(i) > 0;
        if (!monotonic)
            continue;
        steps[k] = stepOf(n - 1, difference);
        if (steps[k] == 0)
            continue;
        if (first == runs.size()) {
            first = k;
            continue;
        }
        for (size_t i = 0; i + 1 < n; ++i)
            if (difference(i) / steps[k] != signs[first] * (value(i + 1, first) - value(i, first)) / steps[first])
                return QStringList(); // the numbers disagree where a member is missing
    }
    if (first == runs.size())
        return QStringList();
    QStringList missing;
    for (size_t i = 0; i + 1 < n; ++i) {
        const qint64 gap = signs[first] * (value(i + 1, first) - value(i, first)) / steps[first] - 1;
        const int before = members[i];
        for (qint64 g = 1; g <= gap; ++g) {
            QString name = names[before];
            // From the last run, so that the places of the others stay.
            for (size_t k = runs.size(); k-- > 0;) {
                const Run& r = parsed[size_t(before)].runs[size_t(runs[k])];
                const QString text = steps[k] == 0
                                         ? QString(r.length, QLatin1Char('?'))
                                         : QString::number(r.value + signs[k] * g * steps[k])
                                               .rightJustified(r.length, QLatin1Char('0'));
                name.replace(r.start, r.length, text);
            }
            missing << name;
        }
    }
    return missing;
}

// The letters that mark run `k` of a name: those just before it, unless the
// run before it takes them (it has none before it, and the text between
// the two is letters only: 00m00s); else those just after it; else none.
QString labelOf(const QString& name, const QVarLengthArray<Run, 4>& runs, size_t k)
{
    const auto pieceBefore = [&](size_t r) {
        const int from = r == 0 ? 0 : runs[r - 1].start + runs[r - 1].length;
        return name.mid(from, runs[r].start - from);
    };
    const auto pieceAfter = [&](size_t r) {
        const int from = runs[r].start + runs[r].length;
        const int to = r + 1 < runs.size() ? runs[r + 1].start : name.size();
        return name.mid(from, to - from);
    };
    const auto trailingLetters = [](const QString& text) {
        int i = text.size();
        while (i > 0 && text[i - 1].isLetter())
            --i;
        return text.mid(i);
    };
    const auto leadingLetters = [](const QString& text) {
        int i = 0;
        while (i < text.size() && text[i].isLetter())
            ++i;
        return text.left(i);
    };
    const QString before = trailingLetters(pieceBefore(k));
    const bool taken = k > 0 && before.size() == pieceBefore(k).size()
                       && trailingLetters(pieceBefore(k - 1)).isEmpty();
    if (!before.isEmpty() && !taken)
        return before;
    return leadingLetters(pieceAfter(k));
}

// Says which numbers vary among the members: each run of `varying` by the
// first of its runs.
void describeVarying(const QStringList& names, const std::vector<Parsed>& parsed, const std::vector<int>& members,
                     const std::vector<std::vector<int>>& varying, numberedset::Set* set)
{
    for (const std::vector<int>& runs : varying) {
        const size_t run = size_t(runs.front());
        int least = members.front(), largest = members.front();
        for (int m : members) {
            const qint64 v = parsed[size_t(m)].runs[run].value;
            if (v < parsed[size_t(least)].runs[run].value)
                least = m;
            if (v > parsed[size_t(largest)].runs[run].value)
                largest = m;
        }
        const auto written = [&](int m) {
            const Run& r = parsed[size_t(m)].runs[run];
            return names[m].mid(r.start, r.length);
        };
        set->varying.push_back({labelOf(names[members.front()], parsed[size_t(members.front())].runs, run),
                                written(least), written(largest)});
    }
}

} // namespace

namespace numberedset {

Set setOf(const QStringList& listed, const std::vector<int>& countedRuns)
{
    QStringList names = listed;
    sortNames(names);
    return setOfSorted(names, countedRuns);
}

Set setOfSorted(const QStringList& sorted, const std::vector<int>& countedRuns, const QString& chosenName)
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
    std::vector<std::vector<int>> families; // the names of each key, in the order first met
    size_t lastKey = 0;                     // the key of the name before
    for (int i = 0; i < names.size(); ++i) {
        parsed.push_back(parse(names[i]));
        // Names of one key mostly come one after another.
        if (i > 0 && parsed[size_t(i) - 1].key == parsed.back().key) {
            families[lastKey].push_back(i);
            continue;
        }
        const auto found = keyOf.constFind(parsed.back().key);
        if (found != keyOf.constEnd()) {
            lastKey = *found;
        } else {
            lastKey = families.size();
            keyOf.insert(parsed.back().key, lastKey);
            families.emplace_back();
        }
        families[lastKey].push_back(i);
    }

    // The family of the most names; on a tie the one whose first name
    // comes first (the families are in the order of their first names).
    // The family of the name the set starts from, when it is listed.
    const std::vector<int>* chosen = &families.front();
    const int start = chosenName.isEmpty() ? -1 : names.indexOf(chosenName);
    if (start >= 0)
        chosen = &families[keyOf.value(parsed[size_t(start)].key)];
    else
        for (const std::vector<int>& f : families)
            if (f.size() > chosen->size())
                chosen = &f;
    if (chosen->size() < 2 && std::all_of(families.begin(), families.end(),
                                           [](const std::vector<int>& f) { return f.size() < 2; })) {
        set.members = names; // no two names make a family
        return set;
    }

    // One file per number: names of the same numbers are next to one
    // another in the order (their keys are the same), the first kept.
    std::vector<int> members;
    members.reserve(chosen->size());
    std::vector<bool> member(size_t(names.size()), false);
    std::vector<bool> duplicate(size_t(names.size()), false);
    for (int m : *chosen) {
        if (!members.empty()) {
            const auto& a = parsed[size_t(members.back())].runs;
            const auto& b = parsed[size_t(m)].runs;
            bool same = true;
            for (size_t r = 0; r < a.size() && same; ++r)
                same = a[r].value == b[r].value;
            if (same) {
                duplicate[size_t(m)] = true;
                continue;
            }
        }
        member[size_t(m)] = true;
        members.push_back(m);
    }

    // The numbers that count the members, and those that vary beside them.
    const std::vector<std::vector<int>> varying = varyingRuns(parsed, members, countedRuns.empty());
    QStringList missing;
    std::vector<std::vector<int>> told;
    if (!countedRuns.empty()) {
        std::vector<int> counted;
        bool other = false;
        for (const std::vector<int>& runs : varying) {
            if (std::find(countedRuns.begin(), countedRuns.end(), runs.front()) != countedRuns.end())
                counted.push_back(runs.front());
            else
                other = true;
        }
        missing = missingFromGrid(names, parsed, members, counted);
        if (other)
            told = varying;
    } else if (varying.size() == 1) {
        missing = missingFromSeries(names, parsed, members, varying.front());
    } else if (varying.size() > 1) {
        told = varying;
    }

    // A name made up that is listed is that file, no member missing: one
    // with a "?" where the family has digits (a name of the family listed
    // would hold the numbers made up).
    missing.erase(std::remove_if(missing.begin(), missing.end(),
                                 [&names](const QString& name) {
                                     return name.contains(QLatin1Char('?')) && names.contains(name);
                                 }),
                  missing.end());
    if (members.size() == size_t(names.size())) {
        set.members = names; // every name is a member, in its place
    } else {
        set.members.reserve(int(members.size()));
        for (int m : members)
            set.members << names[m];
    }
    // The names are in order: only members made up need a place.
    if (!missing.isEmpty()) {
        set.members += missing;
        sortNames(set.members);
        set.members.removeDuplicates();
    }
    if (members.size() != size_t(names.size()))
        for (int i = 0; i < names.size(); ++i)
            if (!member[size_t(i)]) {
                set.leftOut << names[i];
                if (duplicate[size_t(i)])
                    set.duplicates << names[i];
            }
    if (!told.empty())
        describeVarying(names, parsed, members, told, &set);
    return set;
}

QString varyingNote(const Set& set, const QString& loadedAs)
{
    if (set.varying.empty())
        return QString();
    static const char* const counts[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    const size_t n = set.varying.size();
    QStringList numbers;
    for (const Set::Number& v : set.varying)
        numbers << (v.label.isEmpty() ? QString() : v.label + QLatin1Char(' ')) + v.first + QChar(0x2013) + v.last;
    return QStringLiteral("the names vary in %1 %2 (%3): %4 files loaded as %5 in the order of their names")
        .arg(n < 10 ? QString::fromLatin1(counts[n]) : QString::number(n),
             n == 1 ? QStringLiteral("number") : QStringLiteral("numbers"), numbers.join(QStringLiteral(", ")),
             QString::number(set.members.size()), loadedAs);
}

Set listSet(const QString& folder, const std::function<bool(const QString&)>& matches,
            const std::vector<int>& countedRuns, const QString& chosen)
{
    return setOfSorted(listFolder(folder, matches), countedRuns, chosen);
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
