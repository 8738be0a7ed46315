#pragma once
// The texts of the intensity statistics dialog, apart from its widgets: the
// region description, the cells of one channel's column and the copied
// tab-separated table.

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class StatisticsReport
{
public:
    // The region box: one line per axis ("X: %4.3d-%4.3d  Voxels", with the
    // extent in micrometres when the voxel size is given), then the memory
    // of the whole stack and the region's voxel count, without a final
    // newline. cropBox holds xmin, xmax, ymin, ymax, zmin, zmax.
    static QString regionText(const int cropBox[6], const double voxelSize[3], quint64 memoryBytes);

    // Rows 2 to 8 of one channel's column: count, sum, mean, lowest,
    // highest, mode and the brightest plane ("slice %d"; empty when
    // withPlane is false). When no voxel is counted, the mean, lowest,
    // highest, mode and plane, which no voxel gives, read "none".
    static QStringList columnTexts(quint64 count, quint64 sum, int lowest, int highest, int mode, int plane,
                                   bool withPlane);
    // The sentence under the table for the channels of whose window the
    // region holds no voxel: channels[i] is the channel (as its column is
    // headed), low[i] and high[i] its window. Empty when channels is.
    static QString emptyWindowsText(const QVector<int>& channels, const QVector<int>& low,
                                    const QVector<int>& high);

    // The copied text: a header line with an empty first field and the
    // column labels, then one line per row with its label and its cells,
    // fields separated by tabs, every line ending in a newline.
    // cells[r][c] is the text of row r and column c of the range.
    static QString copyText(const QStringList& columnLabels, const QStringList& rowLabels,
                            const QVector<QStringList>& cells);
};
