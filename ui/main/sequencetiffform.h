#pragma once
// The TIFF sequence dialog: shows the name of one file of a numbered TIFF
// series, asks which digit field counts time points, z slices and channels
// (a click in the name, or "None of the above"), then lists the folder and
// groups the files (TiffSeriesGrouping). The lists go to whoever asked:
// the advanced movie maker (0), the preset movie maker (1) or the loading
// thread and the stack-open dialog (2).

#include <QDialog>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class ClickableTextEdit;
class FileNameHighlighter;
class FileThread;
class QLabel;
class QPushButton;

class SequenceTiffForm : public QDialog
{
    Q_OBJECT
public:
    SequenceTiffForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                     Qt::WindowFlags fl = Qt::WindowFlags());
    ~SequenceTiffForm() override;

    // The loading thread requests of requester 2 fill; the application's
    // unless a test sets one.
    void setFileThread(FileThread* thread) { m_thread = thread; }
    FileNameHighlighter* highlighter() const { return m_highlighter; }
    int question() const { return m_question; }
    int requester() const { return m_requester; }

    QLabel* lblQuestion = nullptr;
    ClickableTextEdit* tedFileName = nullptr;
    QPushButton* btnNone = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    virtual void setFilename(QString fileName, int requester);
    virtual void selectField(int paragraph, int position);
    virtual void noneofTheAbove();
    virtual void updateQuestion();
    virtual void load();
    virtual QString wildcardTime(QString name);
    virtual QString wildcardSlice(QString name);
    virtual QString wildcardChannel(QString name);
    virtual void languageChange();

signals:
    void advancedTiffs(std::vector<QStringList> files);
    void movieTiffs(std::vector<QStringList> files);
    void setupTiff(QString pattern, int channels, int bitDepth, int slices, int timePoints);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void init();
    FileThread* fileThread() const;
    QString currentName() const;
    void refuse(const QString& text);

    FileNameHighlighter* m_highlighter = nullptr;
    std::unique_ptr<QFileInfo> m_file;
    int m_question = 0;
    int m_requester = 2;
    FileThread* m_thread = nullptr;
};
