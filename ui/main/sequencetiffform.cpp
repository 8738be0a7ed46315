/*
 * Asks which numbered field of a TIFF file name stands for time points, z slices and channels,
 * then gathers the series from the folder and passes it on. setFilename keeps the picked file and
 * shows the dialog, and showEvent starts the questions. Each answer, a click in the name or "None
 * of the above", is kept in the highlighter, and updateQuestion moves m_question on. After the
 * last answer load groups the names, probes the first list and hands the lists to the requester.
 * Hiding drops the picked file, so whatever needs it must come before hide().
 */
#include "ui/main/sequencetiffform.h"

#include "app/gelkapp.h"
#include "app/openfailure.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "threads/filethread.h"
#include "ui/main/clickabletextedit.h"
#include "ui/main/filenamehighlighter.h"
#include "ui/main/tiffseriesgrouping.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <new>

namespace {

// Turns an answer into the place of the field in the name. A negative answer (-1 for no field, -2
// for "None of the above"), one past the last field or a missing highlighter gives a default
// Field.
TiffSeriesGrouping::Field fieldOf(const FileNameHighlighter* h, int answer)
{
    TiffSeriesGrouping::Field f;
    if (h != nullptr && answer >= 0 && answer < h->fieldCount()) {
        f.start = h->fieldStarts[size_t(answer)];
        f.length = h->fieldLengths[size_t(answer)];
    }
    return f;
}

} // namespace

SequenceTiffForm::SequenceTiffForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("SequenceTiffForm"));
    setModal(modal);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("SequenceTiffFormLayout"));
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(6);
    lblQuestion = new QLabel(this);
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    tedFileName = new ClickableTextEdit(this);
    tedFileName->setObjectName(QStringLiteral("tedFileName"));
    tedFileName->setReadOnly(true);
    tedFileName->setFrameShape(QFrame::NoFrame);
    tedFileName->setFrameShadow(QFrame::Plain);
    tedFileName->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tedFileName->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tedFileName->setLineWrapMode(QTextEdit::WidgetWidth);
    tedFileName->setFocusPolicy(Qt::ClickFocus);
    tedFileName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tedFileName->setMaximumHeight(25);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    btnNone = new QPushButton(this);
    btnNone->setObjectName(QStringLiteral("btnNone"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(btnNone);
    row->addStretch();
    row->addWidget(btnCancel);
    layout->addWidget(lblQuestion);
    layout->addWidget(tedFileName);
    layout->addLayout(row);
    languageChange();
    resize(QSize(389, 109).expandedTo(minimumSizeHint()));
    connect(tedFileName, &ClickableTextEdit::clicked, this, &SequenceTiffForm::selectField);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(btnNone, &QPushButton::clicked, this, &SequenceTiffForm::noneofTheAbove);
    // Comes last because it needs tedFileName, whose palette it changes and on which the
    // highlighter is built.
    init();
}

SequenceTiffForm::~SequenceTiffForm() = default;

void SequenceTiffForm::init()
{
    // When this fails the dialog still opens, but clicks in the name are ignored and load returns
    // at once, so the users of the pointer must keep testing it.
    m_highlighter = new (std::nothrow) FileNameHighlighter(tedFileName);
    if (m_highlighter == nullptr)
        qWarning("Counld not allocate syntax highlighter");
    QPalette p = tedFileName->palette();
    // Gives the read-only field the window's own background, so that the name looks like a label.
    p.setColor(QPalette::Base, palette().color(QPalette::Window));
    tedFileName->setPalette(p);
    m_file.reset();
    // The same value as the branch of load that fills the loading thread; setFilename replaces it
    // for each request.
    m_requester = 2;
}

void SequenceTiffForm::languageChange()
{
    setWindowTitle(tr("Load Tiff Sequence"));
    lblQuestion->setText(tr("<p align=\"center\">What is your quest?</p>"));
    // A filler text, replaced by setFilename before it shows the dialog.
    tedFileName->setHtml(tr("<p align=\"center\">foo</p>"));
    btnNone->setText(tr("None of the above"));
    btnCancel->setText(tr("Cancel"));
    // Must follow setText, which sets a shortcut of its own when a translated text holds an
    // ampersand.
    btnCancel->setShortcut(QKeySequence());
}

// A thread set on this form takes precedence over the application's. The result is null when there
// is neither, and load checks for that.
FileThread* SequenceTiffForm::fileThread() const
{
    if (m_thread != nullptr)
        return m_thread;
    GelkApplication* app = application();
    return app ? app->fileThread : nullptr;
}

QString SequenceTiffForm::currentName() const
{
    return m_file ? m_file->fileName() : QString();
}

void SequenceTiffForm::setFilename(QString fileName, int requester)
{
    m_requester = requester;
    m_file.reset(new (std::nothrow) QFileInfo(fileName));
    if (!m_file) {
        qWarning("Could not allocate the fileinfo necessary for sequence tiffs");
        return;
    }
    // Escaping keeps a "&" or "<" in the name one visible character, so positions in the shown
    // text agree with those in the name, which selectField relies on.
    tedFileName->setHtml(QStringLiteral("<p align=\"center\">") + m_file->fileName().toHtmlEscaped() +
                         QStringLiteral("</p>"));
    // Comes after the file and the text are set, because showEvent highlights that text and asks
    // the first question.
    show();
}

void SequenceTiffForm::showEvent(QShowEvent* e)
{
    if (m_highlighter) {
        m_highlighter->reset();
        m_highlighter->rehighlight();
    }
    // updateQuestion counts up before it asks, so 0 here leads to question 1.
    m_question = 0;
    updateQuestion();
    QDialog::showEvent(e);
}

void SequenceTiffForm::hideEvent(QHideEvent* e)
{
    // From here on currentName is empty and load returns at once, until setFilename gives a new
    // file.
    m_file.reset();
    QDialog::hideEvent(e);
}

// Moves to the next question: 1 time points, 2 z slices, 3 channels. At 4 the questions are over
// and the label keeps its text; the callers test for that number and start the load.
void SequenceTiffForm::updateQuestion()
{
    ++m_question;
    switch (m_question) {
    case 1:
        lblQuestion->setText(tr("Which field represents time points?"));
        break;
    case 2:
        lblQuestion->setText(tr("Which field represents z slices?"));
        break;
    case 3:
        lblQuestion->setText(tr("Which field represents channels?"));
        break;
    default:
        break;
    }
}

// Takes a click as the answer to the current question. The position lies between two characters:
// hasC says there is one after it, hasP one before it.
void SequenceTiffForm::selectField(int, int position)
{
    FileNameHighlighter* h = m_highlighter;
    if (h == nullptr)
        return;
    const QString name = currentName();
    const bool hasC = position >= 0 && position < name.size();
    const bool hasP = position > 0 && position <= name.size();
    // In "s01_t2.tif" position 1 lies between "s" and "0" and is ignored, while 2, inside the
    // number, and 3, just behind it, count.
    if (hasC && name[position].isDigit() && !(hasP && name[position - 1].isDigit()))
        return; // the boundary just before a field
    // The last field that starts at or before the click wins, which relies on the starts being in
    // rising order. With fields at 1 and 5, position 4 gives field 0 and position 7 gives field 1.
    // Before the first field f stays -1.
    int f = -1;
    for (int k = 0; k < h->fieldCount(); ++k)
        if (h->fieldStarts[size_t(k)] <= position)
            f = k;
    switch (m_question) {
    case 1:
        h->timeField = f;
        break;
    case 2:
        // A field already taken cannot answer a second question, so the click is dropped and the
        // question stands. "None of the above" is -2, which f never equals, so it blocks nothing.
        if (f == h->timeField)
            return;
        h->sliceField = f;
        break;
    case 3:
        if (f == h->timeField || f == h->sliceField)
            return;
        h->channelField = f;
        break;
    default:
        return;
    }
    h->rehighlight();
    updateQuestion();
    // The load also starts early once no field is left to choose: with two fields, both chosen,
    // the question about channels is not waited for.
    if (m_question == 4 || h->chosenCount() >= h->fieldCount())
        load();
}

void SequenceTiffForm::noneofTheAbove()
{
    // Records -2 for the current question. fieldOf later gives it a default Field, just as for -1.
    if (FileNameHighlighter* h = m_highlighter) {
        if (m_question == 1)
            h->timeField = -2;
        else if (m_question == 2)
            h->sliceField = -2;
        else if (m_question == 3)
            h->channelField = -2;
    }
    updateQuestion();
    if (m_question == 4)
        load();
}

QString SequenceTiffForm::wildcardTime(QString name)
{
    return TiffSeriesGrouping::wildcard(name, fieldOf(m_highlighter, m_highlighter ? m_highlighter->timeField : -1));
}

QString SequenceTiffForm::wildcardSlice(QString name)
{
    return TiffSeriesGrouping::wildcard(name, fieldOf(m_highlighter, m_highlighter ? m_highlighter->sliceField : -1));
}

QString SequenceTiffForm::wildcardChannel(QString name)
{
    return TiffSeriesGrouping::wildcard(name,
                                        fieldOf(m_highlighter, m_highlighter ? m_highlighter->channelField : -1));
}

// Tells the user and closes the dialog. Hiding runs hideEvent, which drops m_file, so load must
// return right after this call and not touch the file again.
void SequenceTiffForm::refuse(const QString& text)
{
    Prompter::information(this, tr("Load Tiff Sequence"), text);
    hide();
}

void SequenceTiffForm::load()
{
    if (!m_file || m_highlighter == nullptr)
        return;
    const FileNameHighlighter* h = m_highlighter;
    TiffSeriesGrouping grouping;
    grouping.time = fieldOf(h, h->timeField);
    grouping.slice = fieldOf(h, h->sliceField);
    grouping.channel = fieldOf(h, h->channelField);
    const QString name = m_file->fileName();
    grouping.picked = name;

    const QString folder = QDir::cleanPath(m_file->absolutePath());
    // Every entry the filter takes keeps its place, and a number missing
    // from the chosen fields is put in its place: the load names them.
    QStringList leftOut;
    // Filled along with leftOut while the listing is made; both are handed to the loading thread
    // further down, but not to the two requesters that get signals.
    QString varyingNote;
    const QStringList listing =
        grouping.withMissingMembers(grouping.listSeries(folder, name), name, &leftOut, &varyingNote);
    if (listing.isEmpty()) {
        qWarning("sequence tiff couldn't find any files!");
        return;
    }
    if (GelkApplication* app = application())
        app->stackPath = folder;
    if (!grouping.group(listing, m_file->path())) {
        refuse(grouping.errorString());
        return;
    }
    const std::vector<QStringList>& lists = grouping.lists;
    int channels = 0, bitDepth = 0;
    {
        // Opens just the first list, to learn its type, channels and bit depth before anything is
        // handed on. The enclosing block destroys the probe before the loading thread is given the
        // same files.
        std::unique_ptr<ImageFile> probe(new (std::nothrow) ImageFile(lists.front()));
        if (!probe) {
            qWarning("Could not allocate file object");
            hide();
            return;
        }
        const StackAttributes& a = probe->attributes();
        if (a.fileType == UNKNOWN || a.channels < 1 || a.bitDepth < 1) {
            // A reader's reasons name the file they are about (one of another
            // size, say); the first when they name none.
            QStringList reasons = probe->io != nullptr && openfailure::hasReasons(probe.get())
                                      ? QStringList{openfailure::unreadMember(lists.front(), probe.get())}
                                      : QStringList();
            // No reader made: a file that is missing, a folder, no regular
            // file or unreadable is named as such; a first file of no format
            // a reader takes is said below.
            if (probe->io == nullptr) {
                const QString first = lists.front().front();
                QStringList said = probe->shownMessages();
                // Empty messages and the general one about no reader are taken out, so that what
                // remains says something about this file.
                said.removeAll(QString());
                said.removeAll(ImageFile::noReaderMessage());
                bool unknownType = false;
                openfailure::whyNotOpened(first, nullptr, &unknownType);
                // When the type is unknown and the one message left merely says so, reasons stays
                // empty and the refusal below uses its own sentence about the format. Otherwise
                // the messages themselves are shown.
                if (!(unknownType && said == QStringList{ImageFile::whyUnrecognised(first)}))
                    reasons = said;
            }
            refuse(reasons.isEmpty() ? tr("The series cannot be read: %1 is not an image file of a format Gelk2 reads.")
                                           .arg(QFileInfo(lists.front().front()).fileName())
                                     : tr("The series cannot be read: %1").arg(reasons.join(QLatin1Char(' '))));
            return;
        }
        // A channel count found from the names wins; at 0 the file's own count is used. A grouping
        // with 2 channels gives 2, and one with 0 over a three-channel file gives 3.
        channels = grouping.channelsPerTimePoint > 0 ? grouping.channelsPerTimePoint : a.channels;
        bitDepth = a.bitDepth;
    }
    const int slices = lists.front().size();
    // Requesters 0 and 1 get the lists through a signal, while 2 has the loading thread prepared
    // here. With another value the dialog just closes.
    switch (m_requester) {
    case 0:
        emit advancedTiffs(lists);
        break;
    case 1:
        emit movieTiffs(lists);
        break;
    case 2: {
        FileThread* thread = fileThread();
        if (thread == nullptr) {
            qWarning("There is no loading thread");
            break;
        }
        if (thread->isRunning()) {
            // The request belongs to the running load until it ends.
            refuse(tr("A stack is still being loaded.  Wait until it is loaded, or cancel it, before opening "
                      "another."));
            return;
        }
        thread->setFileType(TIFF);
        thread->setChannels(channels);
        thread->setTimePoints(grouping.timePoints);
        thread->setFiles(lists);
        QStringList leftOutPaths;
        // The names left out carry no folder, so the picked file's folder is put before each. This
        // still needs m_file, one reason why hide() stands at the very end.
        for (const QString& out : leftOut)
            leftOutPaths << QDir::toNativeSeparators(m_file->path() + QLatin1Char('/') + out);
        thread->setLeftOut(leftOutPaths);
        thread->setVaryingNote(varyingNote);
        // Emitted after the thread has its type, files and notes, so that a directly connected
        // slot finds the request complete. Nothing in this method starts the thread.
        emit setupTiff(name, channels, bitDepth, slices, grouping.timePoints);
        break;
    }
    default:
        break;
    }
    hide();
}
