// Reading a session file: the bounds are measured in one pass before the DOM
// parser is given the text, so a session of one element with very many
// attributes is refused in time that grows with its size, not with the
// square of its attributes. Reference: decoding the same bytes as UTF-8,
// which the reader does first anyway; and parsing a session as the program
// writes it, of about the same size. Hostile sessions of undeclared entity
// references or of one long text are answered in time of the order of
// decoding their bytes, and so is one naming a file longer than any path.
#include "app/sessionfile.h"
#include "benchmarks/benchsupport.h"

#include <QString>

namespace {

QByteArray manyAttributes(int n)
{
    QByteArray text = "<!DOCTYPE GELK>\n<session";
    for (int i = 0; i < n; ++i)
        text += " a" + QByteArray::number(i) + "=\"1\"";
    return text + "/>";
}

// Stacks of the kind the program writes, each listing 100 single-page files,
// until the text holds about `bytes`.
QByteArray writtenSession(int bytes)
{
    QByteArray stack = "  <stack>\n   <slices first=\"0\" last=\"99\" step=\"1\" subsample=\"1\"/>\n"
                       "   <encoding type=\"3553\" conserve=\"0\"/>\n"
                       "   <cutplanes xmin=\"0\" xmax=\"511\" ymin=\"0\" ymax=\"511\" zmin=\"0\" zmax=\"99\"/>\n"
                       "   <scale x=\"1\" y=\"1\" z=\"2.5\" preserve=\"0\"/>\n   <dimensions x=\"0.2\" y=\"0.2\" z=\"0.5\"/>\n"
                       "   <timepoint label=\"00:00:00\">\n";
    for (int z = 0; z < 100; ++z)
        stack += "    <file channel=\"0\">../data/cells_z" + QByteArray::number(z) + ".tif</file>\n";
    stack += "   </timepoint>\n   <channel palette=\"0\" state=\"0\"><ZCurve>1</ZCurve></channel>\n  </stack>\n";
    QByteArray text = "<!DOCTYPE GELK>\n<session>\n <section name=\"Stacks\">\n";
    while (text.size() < bytes)
        text += stack;
    return text + " </section>\n</session>\n";
}

void BM_DecodeReference(benchmark::State& state)
{
    const QByteArray text = manyAttributes(int(state.range(0)));
    for (auto _ : state) {
        QString decoded = QString::fromUtf8(text);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DecodeReference)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RefuseManyAttributes(benchmark::State& state)
{
    const QByteArray text = manyAttributes(int(state.range(0)));
    for (auto _ : state) {
        SessionFile session;
        if (session.parse(text) || !session.errorString().startsWith(QLatin1String("an element has more than")))
            state.SkipWithError("the session was not refused for its attributes");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_RefuseManyAttributes)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Hostile sessions of the size a session file may have: a reference to an
// undeclared entity, repeated (the parser made a node of each), and one text
// of that length (a file name of a stack).
QByteArray hostile(const QByteArray& kind, int bytes)
{
    const QByteArray head = "<!DOCTYPE GELK>\n<session>\n<section name=\"Stacks\">\n<stack><timepoint><file>";
    const QByteArray tail = "</file></timepoint></stack>\n</section>\n</session>\n";
    const QByteArray unit = kind == "entities" ? QByteArray("&e;") : QByteArray("a");
    return head + unit.repeated(bytes / unit.size()) + tail;
}

void BM_DecodeHostileReference(benchmark::State& state)
{
    const QByteArray text = hostile("text", int(state.range(0)));
    for (auto _ : state) {
        QString decoded = QString::fromUtf8(text);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DecodeHostileReference)->Arg(16777190)->Arg(60 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_RefuseEntityReferences(benchmark::State& state)
{
    const QByteArray text = hostile("entities", int(state.range(0)));
    for (auto _ : state) {
        SessionFile session;
        if (session.parse(text) || !session.errorString().startsWith(QLatin1String("it refers to the entity")))
            state.SkipWithError("the session was not refused for its entity references");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_RefuseEntityReferences)->Arg(60 << 20)->Unit(benchmark::kMillisecond);

void BM_ReadOneLongText(benchmark::State& state)
{
    const QByteArray text = hostile("text", int(state.range(0)));
    for (auto _ : state) {
        SessionFile session;
        benchmark::DoNotOptimize(session.parse(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadOneLongText)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);

// A stack naming a file of sixteen million characters, within the bound of
// one text: refused once the document is made, for a name longer than any
// path.
void BM_RefuseLongFileName(benchmark::State& state)
{
    const QByteArray text = hostile("text", int(state.range(0)));
    for (auto _ : state) {
        SessionFile session;
        if (session.parse(text) || !session.errorString().contains(QLatin1String("longer than a path can be")))
            state.SkipWithError("the session was not refused for its file name");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_RefuseLongFileName)->Arg(16777190)->Unit(benchmark::kMillisecond);

void BM_ParseWrittenSession(benchmark::State& state)
{
    const QByteArray text = writtenSession(int(state.range(0)));
    for (auto _ : state) {
        SessionFile session;
        if (!session.parse(text))
            state.SkipWithError(qPrintable(session.errorString()));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseWrittenSession)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runWithCoreApplication(argc, argv);
}
