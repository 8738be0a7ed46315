/*
 * Formats numbers the caller has already computed into the texts of the statistics dialog. The
 * functions keep no state and do not depend on one another's order. They accept degenerate input:
 * a count of zero, lists of unequal length and short rows give placeholder or empty text instead
 * of a division by zero or an access out of range.
 */
#include "ui/view/statisticsreport.h"


namespace {

QString axisLine(char axis, int low, int high, double voxelSize)
{
    QString line = QString::asprintf("%c: %4.3d-%4.3d  Voxels", axis, low, high);
    // A size that is negative (not given) or not a number gives no extent.
    if (!(voxelSize >= 0.0))
        return line + QLatin1Char('\n');
    // Both bounds belong to the region, hence the + 1: 0 to 511 at 0.5 gives 256. Converting
    // before subtracting keeps extreme bounds from overflowing an int.
    const double extent = (double(high) - double(low) + 1.0) * voxelSize;
    return line + QString::asprintf(" %f", extent) + QChar(0x00B5) + QStringLiteral("m\n");
}

} // namespace

QString StatisticsReport::regionText(const int cropBox[6], const double voxelSize[3], quint64 memoryBytes)
{
    QString text;
    const char axes[3] = {'X', 'Y', 'Z'};
    qint64 voxels = 1;
    for (int a = 0; a < 3; ++a) {
        const int low = cropBox[2 * a], high = cropBox[2 * a + 1];
        text += axisLine(axes[a], low, high, voxelSize[a]);
        // Bounds are inclusive here too, so 10 to 19 counts 10 voxels; the three sizes multiply up
        // to the total.
        voxels *= qint64(high) - qint64(low) + 1;
    }
    text += QString::asprintf("memory used: %.2fMB ", double(memoryBytes) / 1048576.0);
    // In 64 bits: a large region overflows an int.
    text += QString::asprintf("total Voxels: %lld", static_cast<long long>(voxels));
    return text;
}

QStringList StatisticsReport::columnTexts(quint64 count, quint64 sum, int lowest, int highest, int mode,
                                          int plane, bool withPlane)
{
    QStringList texts;
    // Both branches append seven texts, with an empty one when no plane is wanted, so a text's
    // position in the list always means the same row.
    texts << QString::number(count) << QString::number(sum);
    if (count == 0) {
        // The pass's start values (the lowest above every sample, the
        // highest 0) and a mean of 0 / 0 describe no voxel.
        const QString none = QStringLiteral("none");
        texts << none << none << none << none << (withPlane ? none : QString());
        return texts;
    }
    // The count is above zero here. A sum of 10 over 4 voxels gives 2.5; %g keeps six significant
    // digits.
    texts << QString::asprintf("%g", double(sum) / double(count));
    texts << QString::number(lowest) << QString::number(highest) << QString::number(mode);
    texts << (withPlane ? QStringLiteral("slice ") + QString::number(plane) : QString());
    return texts;
}

QString StatisticsReport::emptyWindowsText(const QVector<int>& channels, const QVector<int>& low,
                                           const QVector<int>& high)
{
    QStringList lines;
    // The shortest of the three lists ends the loop, so unequal lengths drop the surplus entries.
    for (int i = 0; i < channels.size() && i < low.size() && i < high.size(); ++i) {
        QString line = QStringLiteral("Channel %1: no voxel of the region lies in its window, %2 to %3")
                           .arg(channels.at(i))
                           .arg(low.at(i))
                           .arg(high.at(i));
        if (low.at(i) > high.at(i))
            line += QStringLiteral(" (its minimum is above its maximum)");
        lines << line + QLatin1Char('.');
    }
    return lines.join(QLatin1Char('\n'));
}

QString StatisticsReport::copyText(const QStringList& columnLabels, const QStringList& rowLabels,
                                   const QVector<QStringList>& cells)
{
    QString text = QStringLiteral("\t");
    for (const QString& label : columnLabels)
        text += label + QLatin1Char('\t');
    // Each field is followed by a tab, and the last tab of the line is turned into its newline:
    // labels A and B give "\tA\tB\n". The leading tab means there is a character to replace even
    // without columns.
    text[text.size() - 1] = QLatin1Char('\n');
    for (int r = 0; r < rowLabels.size(); ++r) {
        text += rowLabels.at(r) + QLatin1Char('\t');
        // A row or cell that was not supplied becomes an empty field, so every line has as many
        // fields as the header.
        const QStringList row = r < cells.size() ? cells.at(r) : QStringList();
        for (int c = 0; c < columnLabels.size(); ++c)
            text += (c < row.size() ? row.at(c) : QString()) + QLatin1Char('\t');
        text[text.size() - 1] = QLatin1Char('\n');
    }
    return text;
}
