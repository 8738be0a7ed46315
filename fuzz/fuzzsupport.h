#pragma once
// What the fuzz targets share: quiet Qt messages and standard output, and
// the bytes of one input written to a file of a chosen name, since the
// readers take file names.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <iostream>
#include <sstream>

namespace fuzzsupport {

inline void quiet()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static std::ostringstream sink;
    std::cout.rdbuf(sink.rdbuf());
}

// Writes data to `name` in a folder of this process; the file's path.
inline QString writeInput(const QString& name, const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

} // namespace fuzzsupport
