#pragma once
// Starting the running test program again as a child process whose whole
// address space is capped, to watch the real allocator fail.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLatin1String>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Runs this test program with `variable` set to 1 under `ulimit -v capKiB`
// and waits for it; `out` receives all it printed, `rest` what follows the
// first `marker` in it. A child that does not finish or print the marker
// fails the calling test (wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void runCappedChild(const char* variable, quint64 capKiB, QLatin1String marker, QString* out,
                           QString* rest)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("ulimit -v %1 && exec \"$0\"").arg(capKiB),
                 QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(120000));
    *out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const int at = out->indexOf(marker);
    ASSERT_GE(at, 0) << qPrintable(*out) << qPrintable(QString::fromLocal8Bit(child.readAllStandardError()));
    *rest = out->mid(at + marker.size());
}
