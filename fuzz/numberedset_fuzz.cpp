// The listing of numbered sets on any names. The first byte picks the runs
// that count (none, or up to three run indices from the next bytes); the
// rest is UTF-8 text, one name a line (control characters and all).
// Whatever the names, every name listed is a member or left out, never
// both; the members are in number order, and the members made up for the
// gaps are no more than those listed. Where the set picks its number
// itself, a member is made up only where the numbers leave no doubt: the
// members listed vary in one number (the runs that vary change together),
// and that number steps with a step that holds between most neighbours,
// every other difference a whole multiple of it and never twice in a row,
// missing at least as many members as were made up (a name made up that
// is listed is no member made up).
#include "fuzz/fuzzsupport.h"
#include "imagefile/numberedset.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// The numbers of a name: each run of the digits 0-9 of at most 15 digits by
// its value, a longer one as -1.
std::vector<qint64> numbersOf(const QString& name)
{
    std::vector<qint64> numbers;
    for (int i = 0; i < name.size();) {
        if (name[i] < QLatin1Char('0') || name[i] > QLatin1Char('9')) {
            ++i;
            continue;
        }
        const int start = i;
        qint64 value = 0;
        while (i < name.size() && name[i] >= QLatin1Char('0') && name[i] <= QLatin1Char('9')) {
            if (i - start < 15)
                value = value * 10 + (name[i].unicode() - '0');
            ++i;
        }
        numbers.push_back(i - start > 15 ? -1 : value);
    }
    return numbers;
}

// Whether `made` members may be made up for the members listed, `held` (at
// least two, all of one family).
bool mayMakeUp(const QStringList& held, qint64 made)
{
    std::vector<std::vector<qint64>> numbers;
    for (const QString& name : held)
        numbers.push_back(numbersOf(name));
    const size_t runs = numbers.front().size();
    std::vector<size_t> varying;
    for (size_t r = 0; r < runs; ++r)
        for (const auto& n : numbers)
            if (n.size() != runs)
                return false; // not one family
            else if (n[r] != numbers.front()[r]) {
                varying.push_back(r);
                break;
            }
    if (varying.empty() || held.size() < 3)
        return false;
    // One number: every run that varies goes with the first one that does.
    for (size_t k = 1; k < varying.size(); ++k) {
        QHash<qint64, qint64> ab, ba;
        for (const auto& n : numbers) {
            const qint64 a = n[varying.front()], b = n[varying[k]];
            if ((ab.contains(a) && ab.value(a) != b) || (ba.contains(b) && ba.value(b) != a))
                return false;
            ab.insert(a, b);
            ba.insert(b, a);
        }
    }
    // Some run that varies steps as the rule says, missing `made`.
    for (const size_t r : varying) {
        std::vector<qint64> values;
        for (const auto& n : numbers)
            values.push_back(n[r]);
        std::sort(values.begin(), values.end());
        if (std::adjacent_find(values.begin(), values.end()) != values.end())
            return false; // two members of the same number
        qint64 step = values[1] - values[0];
        for (size_t i = 1; i < values.size(); ++i)
            step = std::min(step, values[i] - values[i - 1]);
        qint64 atStep = 0, missing = 0;
        bool ok = step > 0, largerBefore = false;
        for (size_t i = 1; i < values.size() && ok; ++i) {
            const qint64 d = values[i] - values[i - 1];
            ok = d % step == 0 && !(d != step && largerBefore);
            largerBefore = d != step;
            atStep += d == step ? 1 : 0;
            missing += d / step - 1;
        }
        if (ok && 2 * atStep >= qint64(values.size()) - 1 && atStep >= missing && made <= missing)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int counted = data[0] % 4;
    if (size < size_t(1 + counted))
        return 0;
    std::vector<int> runs;
    for (int k = 0; k < counted; ++k)
        runs.push_back(int(data[1 + k]) - 8); // also indices below 0 and past the runs
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1 + counted), int(size - 1 - size_t(counted)));
    QStringList names = text.split(QLatin1Char('\n'));
    names.removeDuplicates();

    const numberedset::Set set = numberedset::setOf(names, runs);
    const QSet<QString> listed(names.begin(), names.end());
    const QSet<QString> members(set.members.begin(), set.members.end());
    const QSet<QString> leftOut(set.leftOut.begin(), set.leftOut.end());
    QStringList held;
    for (const QString& m : set.members)
        if (listed.contains(m))
            held << m;
    for (const QString& out : set.leftOut)
        if (!listed.contains(out) || members.contains(out))
            abort(); // left out what was not listed, or both left out and a member
    for (const QString& d : set.duplicates)
        if (!leftOut.contains(d))
            abort(); // a duplicate that is not named as left out
    if (held.size() + set.leftOut.size() != names.size())
        abort(); // a name listed went nowhere
    const qint64 made = set.members.size() - held.size();
    if (made > held.size())
        abort(); // more members made up than held
    if (made > 0 && runs.empty() && !mayMakeUp(held, made))
        abort(); // a member called missing where the numbers leave a doubt
    if (made > 0 && runs.empty() && !set.varying.empty())
        abort(); // members made up where more than one number varies
    QStringList sorted = set.members;
    numberedset::sortNames(sorted);
    if (sorted != set.members)
        abort(); // members out of number order
    QStringList again = sorted;
    numberedset::sortNames(again);
    if (again != sorted)
        abort(); // the order is not one order
    numberedset::varyingNote(set, QStringLiteral("time points"));
    for (const QString& name : names)
        for (int at : {0, int(name.size()) / 2, int(name.size()) - 1})
            numberedset::runAt(name, at);
    return 0;
}
