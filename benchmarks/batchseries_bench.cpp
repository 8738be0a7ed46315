// Finding a movie's batch series from its first file: the folder listed
// through the listing of numbered sets (every entry, the members in the
// order of their numbers, one probe of the first file). Reference, in the
// same run: the same folder listed by QDir (readable regular files only,
// sorted by text) and filtered by the same pattern, as the series was found
// before; and a session file read whole, where the check for a FIFO before
// the open is set against the open and read alone.
#include "app/sessionfile.h"
#include "benchmarks/benchsupport.h"
#include "imagefile/imagefile.h"
#include "ui/movie/movieseries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A folder of `count` small Bio-Rad stacks t0001.pic ... and as many files
// of another name, which the pattern does not find.
struct SeriesFolder {
    QTemporaryDir dir;
    explicit SeriesFolder(int count)
    {
        benchsupport::QuietOutput quiet;
        ImageFile stack(8, 8, 2, 1, 8);
        std::fill(stack.stack(), stack.stack() + 128, 9);
        const QString first = dir.filePath("t0001.pic");
        stack.write(QStringList{first}, BIORAD, 8, true);
        QFile::copy(first, dir.filePath("other0001.pic"));
        for (int i = 2; i <= count; ++i) {
            QFile::copy(first, dir.filePath(QString::asprintf("t%04d.pic", i)));
            QFile::copy(first, dir.filePath(QString::asprintf("other%04d.pic", i)));
        }
    }
};

SeriesFolder& folderOf(int count)
{
    static std::map<int, std::unique_ptr<SeriesFolder>> folders;
    auto& f = folders[count];
    if (!f)
        f = std::make_unique<SeriesFolder>(count);
    return *f;
}

void BM_CollectSeries(benchmark::State& state)
{
    const SeriesFolder& f = folderOf(int(state.range(0)));
    benchsupport::QuietOutput quiet;
    for (auto _ : state) {
        MovieSeries series;
        if (series.collect(f.dir.filePath("t0001.pic")) != MovieSeries::Files || series.size() != state.range(0))
            state.SkipWithError("the series was not found whole");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CollectSeries)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// The listing the series was found by before: regular readable files by
// QDir, sorted by text, then the pattern; with the same probe of the first
// file the series makes.
void BM_CollectSeriesReference(benchmark::State& state)
{
    const SeriesFolder& f = folderOf(int(state.range(0)));
    benchsupport::QuietOutput quiet;
    for (auto _ : state) {
        ImageFile probe(QStringList{f.dir.filePath("t0001.pic")});
        benchmark::DoNotOptimize(probe.attributes().fileType);
        const QStringList names = QDir(f.dir.path()).entryList({"*.pic"}, QDir::Files | QDir::Readable,
                                                               QDir::Name | QDir::IgnoreCase);
        std::vector<QStringList> files;
        for (const QString& n : MovieSeries::matching("t0001", names))
            files.push_back({f.dir.filePath(n)});
        if (int(files.size()) != state.range(0))
            state.SkipWithError("the reference listing lost files");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CollectSeriesReference)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// A small session file read: the FIFO check before the open, the open and
// the parse; reference: the same bytes parsed without the file.
QString smallSession()
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("small.glk");
    QFile f(path);
    if (!f.exists() && f.open(QIODevice::WriteOnly))
        f.write("<!DOCTYPE GELK>\n<session><section name=\"Stacks\"/></session>\n");
    return path;
}

void BM_ReadSessionFile(benchmark::State& state)
{
    const QString path = smallSession();
    for (auto _ : state) {
        SessionFile session;
        if (!session.read(path))
            state.SkipWithError(qPrintable(session.errorString()));
    }
}
BENCHMARK(BM_ReadSessionFile)->Unit(benchmark::kMicrosecond);

void BM_ReadSessionFileReference(benchmark::State& state)
{
    const QString path = smallSession();
    for (auto _ : state) {
        QFile f(path);
        SessionFile session;
        if (!f.open(QIODevice::ReadOnly) || !session.parse(f.readAll()))
            state.SkipWithError("the session could not be read");
    }
}
BENCHMARK(BM_ReadSessionFileReference)->Unit(benchmark::kMicrosecond);

// The check alone.
void BM_SpecialFileCheck(benchmark::State& state)
{
    const QString path = smallSession();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageFile::isSpecialFile(path));
}
BENCHMARK(BM_SpecialFileCheck)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runWithCoreApplication(argc, argv);
}
