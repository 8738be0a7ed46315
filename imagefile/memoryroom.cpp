/*
 * Estimates how much more memory the process can take by reading its limits and current use from
 * the system. The figures are read again on each call and nothing is kept between calls, so a
 * result holds only for that moment. The file helpers give -1 for a figure they cannot get, and
 * the callers then leave that bound out. DBL_MAX stands for no bound, so it drops out of each
 * std::min.
 */
#include "imagefile/memoryroom.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace memoryroom {

namespace {

// A number from a line "key: value kB" of a /proc file, in bytes; -1 when absent.
double procField(const QString& path, const QByteArray& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key + ':')) {
            // Collapses the padding after the colon: "   2048   kB" splits into "2048" and "kB"
            // and gives 2097152.
            const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
            bool ok = false;
            const double value = parts.value(0).toDouble(&ok);
            if (ok)
                return parts.value(1) == "kB" ? value * 1024.0 : value;
        }
    return -1;
}

// The first number of a one-line file; -1 when absent or "max".
double fileNumber(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double value = f.readAll().trimmed().toDouble(&ok);
    return ok ? value : -1;
}

// The process's own control group (v2), or an empty string.
QString ownGroup()
{
    QFile f(QStringLiteral("/proc/self/cgroup"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The text after "0::" keeps its leading slash, so "0::/a/b" becomes "/sys/fs/cgroup/a/b".
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("0::"))
            return QStringLiteral("/sys/fs/cgroup") + QString::fromLocal8Bit(line.mid(3)).trimmed();
    return QString();
}

} // namespace

double addressSpaceLeft()
{
    rlimit current{};
    if (getrlimit(RLIMIT_AS, &current) != 0 || current.rlim_cur == RLIM_INFINITY)
        return DBL_MAX;
    // Stays 0 when statm cannot be read, and the whole limit then counts as left.
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const double used = double(pages) * double(sysconf(_SC_PAGESIZE));
    // The limit can be lowered below what is already mapped; the result is then 0, not negative.
    return std::max(double(current.rlim_cur) - used, 0.0);
}

double systemLeft()
{
    double room = DBL_MAX;
    const QString group = ownGroup();
    if (!group.isEmpty()) {
        const double max = fileNumber(group + QStringLiteral("/memory.max"));
        const double current = fileNumber(group + QStringLiteral("/memory.current"));
        if (max > 0 && current >= 0)
            room = std::min(room, std::max(max - current, 0.0));
    }
    const double free = procField(QStringLiteral("/proc/meminfo"), "MemAvailable");
    if (free >= 0)
        room = std::min(room, free);
    return room;
}

double available()
{
    return std::min(addressSpaceLeft(), systemLeft());
}

} // namespace memoryroom
