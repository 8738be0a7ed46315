#pragma once
// Every message box and file dialog of the program goes through here.
//
// In the program each call opens the ordinary Qt dialog. A test installs a
// Prompter::Script: from then on no dialog opens, each call is recorded
// (kind, caption, text, folder, filter) and answered from the script's queue,
// or, when the queue is empty, with the answer a user gives by pressing
// Escape (the escape button, an empty name, a cancelled text). No nested
// event loop runs, so tests need no timers to close boxes. GUI thread only.

#include <QColor>
#include <QList>
#include <QRect>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

class Prompter
{
public:
    enum Kind { Warning, Information, Question, Critical, OpenFile, OpenFiles, SaveFile, Directory, Text, PrinterSetup, Color };

    // One question as it was asked.
    struct Request {
        Kind kind = Warning;
        QWidget* parent = nullptr;
        QString caption;
        QString text;        // message, or the label of a text input
        QString directory;   // start folder or file of file dialogs; default of a text input
        QString filter;      // file dialog filter
        QStringList buttons; // button texts of the text-button boxes
        QString name;        // object name of a file dialog that has one
        bool confirmsOverwrite = false; // a save dialog that asks itself before an existing file is chosen
    };

    // One queued answer. For boxes: `button` (a StandardButton, or the index
    // of the chosen button text). For file and text questions: `text` (and
    // `texts` for several files); `accepted` false cancels a text input.
    struct Answer {
        int button = 0;
        QString text;
        QStringList texts;
        bool accepted = true;
        static Answer choose(int button) { Answer a; a.button = button; return a; }
        static Answer file(const QString& name) { Answer a; a.text = name; return a; }
        static Answer files(const QStringList& names) { Answer a; a.texts = names; return a; }
    };

    // Installed by a test for its scope: questions are recorded and answered
    // from the queue. Scripts nest; the innermost one answers.
    class Script
    {
    public:
        Script();
        ~Script();
        Script(const Script&) = delete;
        Script& operator=(const Script&) = delete;

        void queue(const Answer& answer) { answers << answer; }
        const QList<Request>& asked() const { return requests; }
        // The captions of every question so far, in order.
        QStringList captions() const;
        void clear() { requests.clear(); answers.clear(); }
        // From now on each message box asked is also made as the program
        // shows it (not opened), in boxes(), for a test that looks at it.
        void keepBoxes() { keepsBoxes = true; }
        const std::vector<std::unique_ptr<QMessageBox>>& boxes() const { return shownBoxes; }

    private:
        friend class Prompter;
        bool keepsBoxes = false;
        std::vector<std::unique_ptr<QMessageBox>> shownBoxes;
        QList<Request> requests;
        QList<Answer> answers;
        Script* previous = nullptr;
    };

    // Message boxes with standard buttons; the result is the button chosen.
    static int warning(QWidget* parent, const QString& caption, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int information(QWidget* parent, const QString& caption, const QString& text,
                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // An information box with OK beside its parent's window rather than over
    // it, leaving keepClear (global coordinates: the part of the window the
    // box is about) in sight.
    static int informationBeside(QWidget* parent, const QString& caption, const QString& text,
                                 const QRect& keepClear);
    static int question(QWidget* parent, const QString& caption, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int critical(QWidget* parent, const QString& caption, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // A box with buttons named by texts (in order); the result is the index
    // of the chosen button. escapeButton is the answer to Escape.
    static int ask(Kind kind, QWidget* parent, const QString& caption, const QString& text,
                   const QStringList& buttonTexts, int defaultButton = 0, int escapeButton = -1);

    // A dialog for one existing file; `name`, when given, is its object name.
    static QString openFileName(QWidget* parent, const QString& caption, const QString& directory = QString(),
                                const QString& filter = QString(), const QString& name = QString());
    static QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory = QString(),
                                     const QString& filter = QString());
    // A dialog for a file to write. With confirmOverwrite false it does not
    // ask about an existing file, for callers that ask themselves (about the
    // name they complete with an extension).
    static QString saveFileName(QWidget* parent, const QString& caption, const QString& directory = QString(),
                                const QString& filter = QString(), bool confirmOverwrite = true);
    static QString directory(QWidget* parent, const QString& caption, const QString& directory = QString());
    // The standard colour dialog (object name `name`) starting at `initial`;
    // an invalid colour when the user cancels. A script answers with the
    // colour's name in the answer's text ("" cancels).
    static QColor color(QWidget* parent, const QString& name, const QColor& initial);
    // A line of text; *ok (when given) is false when the user cancels.
    static QString text(QWidget* parent, const QString& caption, const QString& label,
                        const QString& defaultText = QString(), bool* ok = nullptr);

    // The printer set-up dialog (app/prompterprinter.cpp); false when the user
    // cancels. A script's answer: `accepted` false cancels; a `text` makes the
    // printer write a PDF file of that name.
    static bool printerSetup(QWidget* parent, class QPrinter* printer);

    // How much text a window shows: a title is one line of at most
    // TitleLength characters; a box's text at most TextLines lines and
    // TextLength characters; in either, a word (a run without white space,
    // as a file name is) at most WordLength characters.
    static constexpr int TitleLength = 120;
    static constexpr int TextLength = 4000;
    static constexpr int TextLines = 40;
    static constexpr int WordLength = 100;
    // The text as a window can show it, within `longest` characters and
    // `lines` lines (1 for a title: its line breaks become spaces). What is
    // cut is the middle, marked "…": of a longer word, so that a file name
    // keeps its folder's start and its own name's end; of more lines, so
    // that the first and last stay; and of a longer text. Every title and
    // box text the prompter shows, progress texts and lists of names in
    // boxes go through it.
    static QString shown(const QString& text, int longest = TextLength, int lines = TextLines);

    // The message box a request shows, with these standard buttons.
    static std::unique_ptr<QMessageBox> box(const Request& request, QMessageBox::StandardButtons buttons);

    // Names and reasons are shown as they are: a file name holding "<b>" or
    // "<br>" is no markup. Makes a message box or label, and every label of a
    // dialog (a progress dialog's text), show its text as plain text. Every
    // box the prompter shows is made so.
    static void plain(QWidget* widget);

    // True while a test's script answers.
    static bool scripted();

    // The window a box or dialog asked with this parent opens over (every
    // question above goes there, and its Request records it).
    static QWidget* shownParent(QWidget* parent);

private:
    static Script*& current();
    // Records the request; true and the answer when a script answers.
    static bool scriptedAnswer(const Request& request, Answer* answer);
};
