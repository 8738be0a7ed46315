// The listing of numbered sets on any names. The first byte picks the runs
// that count (none, or up to three run indices from the next bytes); the
// rest is UTF-8 text, one name a line (control characters and all).
// Whatever the names, every name listed is a member or left out, never
// both; the members are in number order, and the members made up for the
// gaps are no more than those listed.
#include "fuzz/fuzzsupport.h"
#include "imagefile/numberedset.h"

#include <QSet>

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
    int held = 0;
    for (const QString& m : set.members)
        held += listed.contains(m) ? 1 : 0;
    for (const QString& out : set.leftOut)
        if (!listed.contains(out) || members.contains(out))
            abort(); // left out what was not listed, or both left out and a member
    if (held + set.leftOut.size() != names.size())
        abort(); // a name listed went nowhere
    if (set.members.size() - held > held)
        abort(); // more members made up than held
    QStringList sorted = set.members;
    numberedset::sortNames(sorted);
    if (sorted != set.members)
        abort(); // members out of number order
    QStringList again = sorted;
    numberedset::sortNames(again);
    if (again != sorted)
        abort(); // the order is not one order
    for (const QString& name : names)
        for (int at : {0, int(name.size()) / 2, int(name.size()) - 1})
            numberedset::runAt(name, at);
    return 0;
}
