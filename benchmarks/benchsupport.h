#pragma once
// Pieces the benchmarks share: silencing the library's traces, the
// `cat file > /dev/null` baseline, small TIFF files of many pages, and a main
// with a Qt application object.
#include "app/heap.h"

#include "app/heap.h"

#include <benchmark/benchmark.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace benchsupport {

// The library traces to standard output; keep that out of the timings' way.
struct QuietOutput {
    std::ostringstream sink;
    std::streambuf* old;
    QuietOutput() : old(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(old); }
};

// Reading the same file with `cat` into /dev/null: the page-cache baseline.
inline void catToDevNull(benchmark::State& state, const QString& path, qint64 bytes)
{
    const std::string command = "cat '" + path.toStdString() + "' > /dev/null";
    if (std::system(command.c_str()) != 0)
        state.SkipWithError("cat failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The one-minute load average, reported beside timings taken on a shared
// machine (0 when it cannot be read).
inline double loadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

// One directory of 1 x 1 8-bit pages, its description `description`, then
// `pages` samples, nothing after them.
inline bool writeClaim(const QString& path, const QByteArray& description, qint64 pages)
{
    QByteArray b("II*\0\x08\0\0\0", 8);
    const QByteArray text = description + '\0';
    const quint16 n = 10;
    const quint32 descAt = 8 + 2 + 12 * n + 4;
    const quint32 start = descAt + quint32(text.size());
    const quint32 entries[][4] = {{256, 3, 1, 1},      {257, 3, 1, 1},   {258, 3, 1, 8},   {259, 3, 1, 1},
                                  {262, 3, 1, 1},      {270, 2, quint32(text.size()), descAt},
                                  {273, 4, 1, start},  {277, 3, 1, 1},   {278, 3, 1, 1},   {279, 4, 1, 1}};
    const auto put = [&b](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    put(n, 2);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        put(e[3], 4);
    }
    put(0, 4);
    b += text;
    b += QByteArray(int(pages), '\x07');
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
}

// An 8-bit (or 16-bit: a camera's 12 bits) little-endian TIFF of `pages`
// pages of x * y samples, one strip each, samples after the directories;
// the first page carries the description (empty: none).
inline bool writePages(const QString& path, int x, int y, int pages, const QByteArray& description,
                       int bitDepth = 8)
{
    const quint32 sampleBytes = bitDepth > 8 ? 2 : 1;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 entries = 9;
    const quint32 ifdSize = 2 + 12 * (entries + 1) + 4; // room for the description's entry
    const quint32 textAt = 8 + quint32(pages) * ifdSize;
    const quint32 dataAt = textAt + quint32(description.size() + 1);
    const quint32 page = quint32(x) * quint32(y) * sampleBytes;
    out.writeRawData("II", 2);
    out << quint16(42) << quint32(8);
    for (int p = 0; p < pages; ++p) {
        const bool described = p == 0 && !description.isEmpty();
        out << quint16(entries + (described ? 1 : 0));
        const auto entry = [&out](quint16 tag, quint16 type, quint32 count, quint32 value) {
            out << tag << type << count;
            if (type == 3 && count == 1)
                out << quint16(value) << quint16(0);
            else
                out << value;
        };
        entry(256, 3, 1, quint32(x));
        entry(257, 3, 1, quint32(y));
        entry(258, 3, 1, quint32(sampleBytes * 8));
        entry(259, 3, 1, 1);
        entry(262, 3, 1, 1);
        if (described)
            entry(270, 2, quint32(description.size() + 1), textAt);
        entry(273, 4, 1, dataAt + quint32(p) * page);
        entry(277, 3, 1, 1);
        entry(278, 3, 1, quint32(y));
        entry(279, 4, 1, page);
        out << quint32(p + 1 < pages ? 8 + quint32(p + 1) * ifdSize : 0);
        if (!described)
            out.writeRawData(QByteArray(12, '\0').constData(), 12);
    }
    out.writeRawData(description.constData(), description.size());
    out << quint8(0);
    QByteArray samples(int(page), '\0');
    for (int p = 0; p < pages; ++p) {
        if (sampleBytes == 1)
            for (int i = 0; i < int(page); ++i)
                samples[i] = char((p * 7 + i) % 251);
        else
            for (int i = 0; i < int(page) / 2; ++i) {
                const quint16 v = quint16((quint32(p * 7919 + i) * 2654435761u >> 20) & 4095);
                samples[2 * i] = char(v & 0xFF);
                samples[2 * i + 1] = char(v >> 8);
            }
        out.writeRawData(samples.constData(), samples.size());
    }
    return out.status() == QDataStream::Ok;
}

// `timePoints` time points of `slices` slices of side x side samples: one
// ImageJ hyperstack (TZYX) when asTimePoints, else the same pages as one
// stack (ZYX).
inline bool writeTimeLapse(const QString& path, int timePoints, int slices, int side, bool asTimePoints)
{
    const int pages = timePoints * slices;
    const QByteArray description =
        asTimePoints ? QString("ImageJ=1.11a\nimages=%1\nslices=%2\nframes=%3\nhyperstack=true\n")
                           .arg(pages)
                           .arg(slices)
                           .arg(timePoints)
                           .toLatin1()
                     : QString("ImageJ=1.11a\nimages=%1\nslices=%1\n").arg(pages).toLatin1();
    return writePages(path, side, side, pages, description);
}

// Runs the registered benchmarks with an application object of the given
// class and Qt messages dropped. With offscreenWithoutDisplay a GUI
// application starts on the offscreen platform when there is no X display
// (its GL benchmarks then skip themselves).
template <typename Application>
int runWith(int argc, char** argv, bool offscreenWithoutDisplay = false)
{
    if (offscreenWithoutDisplay && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The heap the program runs with (its main sets it first).
    heapGivesBackLargeBlocks();
    Application app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline int runWithCoreApplication(int argc, char** argv)
{
    return runWith<QCoreApplication>(argc, argv);
}

} // namespace benchsupport
