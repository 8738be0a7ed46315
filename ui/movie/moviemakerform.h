#pragma once
// Stand-in for the movie maker: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

class KeyFrame;

class MovieMakerForm : public QDialog
{
    Q_OBJECT
public:
    MovieMakerForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void arrayChanged();
    virtual void keyFrameRecorded(int count);
    virtual void sequenceTiffs(std::vector<QStringList> files);
    virtual void cancel();
    virtual void languageChange();

signals:
    void rotate(double x, double y, double z);
    void loadFrame(KeyFrame& frame);
    void timePointChanged();
    void prepMovie();
    void returnMovie();
    void loadTiffs(QString fileName, int mode);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
