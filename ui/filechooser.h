#pragma once
// A file name in a line editor with a "..." button that picks one in a file
// dialog. Mode 0 picks an existing file to read, mode 1 names a file to
// write (it need not exist), mode 2 an existing folder. The filter text is the file dialog's filter;
// the path hint is the folder the dialog opens in when the field holds no
// folder of its own.

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

class FileChooser : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString filter READ filters WRITE setFilters)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName)
    Q_PROPERTY(int mode READ mode WRITE setMode)

public:
    explicit FileChooser(QWidget* parent = nullptr, const char* name = nullptr);

    enum Mode { File = 0, SaveFile = 1, Folder = 2 };

    QString fileName() const;
    int mode() const { return m_mode; }
    QString filters() const { return m_filters; }
    QString path() const { return m_path; }
    // Whether the save dialog asks before an existing file is chosen (on by
    // default); off where the owner asks once itself when it writes.
    bool confirmsOverwrite() const { return m_confirmOverwrite; }
    void setConfirmOverwrite(bool on) { m_confirmOverwrite = on; }

    QLineEdit* lineEdit() const { return m_edit; }
    QPushButton* button() const { return m_button; }

public slots:
    void setFileName(const QString& name);
    void setMode(int mode);
    void setFilters(const QString& filters);
    void setPath(const QString& folder);

signals:
    void fileNameChanged(const QString& name);

private slots:
    void chooseFile();

private:
    QLineEdit* m_edit;
    QPushButton* m_button;
    int m_mode = File;
    QString m_filters;
    QString m_path;
    bool m_confirmOverwrite = true;
};
