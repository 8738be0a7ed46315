#pragma once
// Stand-in for the advanced movie maker: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

class KeyFrame;
class QDomDocument;
class QDomElement;

class MovieMaker2Form : public QDialog
{
    Q_OBJECT
public:
    MovieMaker2Form(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    // The session "dialog" element: name, show, x, y.
    QDomElement saveSession(QDomDocument& document);
    void loadSession(QDomElement& element);

public slots:
    virtual void arrayChanged();
    virtual void paletteListChanged();
    virtual void keyFrameRecorded(int count);
    virtual void paletteAssigned();
    virtual void sequenceTiffs(std::vector<QStringList> files);
    virtual void cancel();
    virtual void languageChange();

signals:
    void loadFrame(KeyFrame& frame);
    void prepMovie();
    void returnMovie();
    void loadTiffs(QString fileName, int mode);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
