// Reading a Bio-Rad PIC stack from the page cache: our reader against numpy
// reading the same samples (np.fromfile after the header, reshaped) in the
// same run (biorad_read_bench.py). The files, written by our own writer:
// 1024 x 1024 x 100, 8 and 16 bits. Both sides report their median time;
// vs_numpy = numpy's time / ours (1.0 or more: at least as fast).
#include "benchmarks/benchsupport.h"
#include "imagefile/formats/bioradio.h"
#include "imagefile/imagefile.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

constexpr int X = 1024, Y = 1024, Z = 100;

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The stack of the given depth as a PIC file, written once.
QString picFile(int bits)
{
    const QString path = tempDir().filePath(QStringLiteral("stack%1.pic").arg(bits));
    if (QFileInfo::exists(path))
        return path;
    ImageFile image(X, Y, Z, 1, bits);
    const qint64 samples = image.sampleCount();
    quint32 s = 2463534242u;
    for (qint64 i = 0; i < samples; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        if (bits > 8)
            reinterpret_cast<quint16*>(image.stack())[i] = quint16(s & 0x0FFF);
        else
            image.stack()[i] = uchar(s);
    }
    benchsupport::QuietOutput quiet;
    if (!BioradIO::write({path}, image.attributes(), image.stack(), true).isEmpty())
        return QString();
    return path;
}

double numpySeconds(const QString& path, int bits)
{
    // Warm the page cache first.
    if (std::system(("cat '" + path.toStdString() + "' > /dev/null").c_str()) != 0)
        return 0.0;
    QProcess python;
    python.start(QStringLiteral(GELK_PYTHON),
                 {QStringLiteral(GELK_SOURCE_DIR "/benchmarks/biorad_read_bench.py"), path, QString::number(X),
                  QString::number(Y), QString::number(Z), QString::number(bits > 8 ? 2 : 1), QStringLiteral("9")});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return 0.0;
    return python.readAllStandardOutput().trimmed().toDouble();
}

// The reader's whole read of the file, as the application starts it:
// the header, then every section into a fresh sample buffer.
void BM_BioradRead(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const QString path = picFile(bits);
    const double numpy = path.isEmpty() ? 0.0 : numpySeconds(path, bits);
    if (numpy <= 0.0) {
        state.SkipWithError("no file or numpy did not run (python3 with numpy needed)");
        return;
    }
    benchsupport::QuietOutput quiet;
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImageFile owner;
        BioradIO io(&owner, {path});
        if (!io.readAll()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(owner.stack());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double ours = median(seconds);
    state.counters["ms"] = ours * 1000;
    state.counters["numpy_ms"] = numpy * 1000;
    state.counters["vs_numpy"] = numpy / ours;
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
}
BENCHMARK(BM_BioradRead)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runWithCoreApplication(argc, argv);
}
