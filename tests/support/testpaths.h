#pragma once
// Paths the tests use: real sample files beside the project (optional), the
// source tree, and the Debian python that has numpy, scipy and tifffile.
#include <QDir>
#include <QString>
#include <QFileInfo>
#include <QTemporaryDir>

namespace testpaths {

inline QString samplesDir() { return QStringLiteral(GELK_SAMPLES_DIR); }
inline QString sample(const QString& rel) { return samplesDir() + QLatin1Char('/') + rel; }
inline bool haveSamples() { return QDir(samplesDir()).exists(); }
inline QString sourceDir() { return QStringLiteral(GELK_SOURCE_DIR); }
inline QString python() { return QStringLiteral(GELK_PYTHON); }

} // namespace testpaths

// Skips the current test when a sample file is absent.
#define GELK_REQUIRE_SAMPLE(rel)                                                   \
    do {                                                                           \
        if (!QFileInfo::exists(testpaths::sample(rel)))                            \
            GTEST_SKIP() << "sample file not present: " << qPrintable(testpaths::sample(rel)); \
    } while (0)
