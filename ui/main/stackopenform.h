#pragma once
// Stand-in for the stack-open dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

class StackOpenForm : public QDialog
{
    Q_OBJECT
public:
    StackOpenForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void setup(QString fileName);
    virtual void buildFileList_knownList(std::vector<QStringList> files, int channels, int timePoints);
    virtual void setupTiff(QString pattern, int channels, int bitDepth, int slices, int timePoints);
    virtual void languageChange();

signals:
    void scaleChanged(double x, double y, double z);
};
