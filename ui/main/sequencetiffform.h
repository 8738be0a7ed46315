#pragma once
// Stand-in for the TIFF-series fields dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

class SequenceTiffForm : public QDialog
{
    Q_OBJECT
public:
    SequenceTiffForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void setFilename(QString fileName, int mode);
    virtual void languageChange();

signals:
    void advancedTiffs(std::vector<QStringList> files);
    void movieTiffs(std::vector<QStringList> files);
    void setupTiff(QString pattern, int channels, int bitDepth, int slices, int timePoints);
};
