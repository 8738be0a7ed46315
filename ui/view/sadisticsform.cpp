/*
 * Shows the intensity statistics of each channel of the current stack and lets the user edit the
 * channel thresholds in the same table. changedArray rebuilds the columns and spin boxes for a
 * stack, a change in a box runs updateThreshold, which stores the values in the stack, and both
 * end in computeStatistics. That ends a running pass, starts a new one on the application's
 * statistics thread and turns to the computing page. updateStatistics later copies the thread's
 * result vectors into the table and turns back. A pass starts only while `shown` is set, and no
 * numbers are refreshed while a movie is made.
 */
#include "ui/view/sadisticsform.h"

#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/statisticsdoneevent.h"
#include "render/volume/voxelarray.h"
#include "threads/filterthread.h"
#include "threads/statisticsthread.h"
#include "ui/main/mainform.h"
#include "ui/view/statisticsreport.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows 0 and 1 hold the threshold boxes, so the results take rows 2 to 8 of the nine. The row
// order must match the vertical labels in languageChange and the texts of
// StatisticsReport::columnTexts, which are placed by position alone.
constexpr int firstResultRow = 2;
constexpr int rowCount = 9;

// The current stack, or null when the list is empty or nothing is current.
VoxelArray* currentStack()
{
    // Count and index are tested before currentArray is asked, so callers have one case to handle,
    // a null result.
    GelkApplication* app = application();
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0)
        return nullptr;
    return app->currentArray();
}

// While this holds, updateDimensions, computeStatistics and updateStatistics return early, and
// changedArray stops before it rebuilds the columns.
bool movie()
{
    return application() != nullptr && application()->makingMovie;
}

} // namespace

SadisticsForm::SadisticsForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("SadisticsForm"));
    setModal(modal);

    auto* layout = named(new QGridLayout(this), "SadisticsFormLayout");
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(6);

    groupBox1 = named(new QGroupBox(this), "groupBox1");
    groupBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* groupLayout = new QVBoxLayout(groupBox1);
    groupLayout->setContentsMargins(11, 11, 11, 11);
    groupLayout->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    groupLayout->addLayout(row);
    groupLayout->setAlignment(row, Qt::AlignTop);
    lblDimensions = named(new QLabel(groupBox1), "lblDimensions");
    lblDimensions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(lblDimensions);
    btnConfigure = named(new QPushButton(groupBox1), "btnConfigure");
    row->addWidget(btnConfigure);
    layout->addWidget(groupBox1, 0, 0);

    // One page shows at a time: the table with its note on empty windows, or the computing page,
    // whose label also carries the failure text and therefore takes rich text.
    wedgieStack = named(new QStackedWidget(this), "wedgieStack");
    tblPage = named(new QWidget(wedgieStack), "tblPage");
    auto* tblLayout = named(new QVBoxLayout(tblPage), "tblPageLayout");
    tblLayout->setContentsMargins(11, 11, 11, 11);
    tblLayout->setSpacing(6);
    // Three columns are only the start; changedArray sets the count to the channels of the stack.
    // The result cells have no items yet, updateStatistics makes them when it first writes there.
    tblStats = named(new QTableWidget(rowCount, 3, tblPage), "tblStats");
    tblStats->setMinimumHeight(175);
    tblStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblLayout->addWidget(tblStats);
    lblEmpty = named(new QLabel(tblPage), "lblEmpty");
    lblEmpty->setWordWrap(true);
    lblEmpty->hide();
    tblLayout->addWidget(lblEmpty);
    wedgieStack->addWidget(tblPage);

    computingPage = named(new QWidget(wedgieStack), "computingPage");
    auto* computingLayout = named(new QGridLayout(computingPage), "computingPageLayout");
    computingLayout->setContentsMargins(11, 11, 11, 11);
    computingLayout->setSpacing(6);
    textLabel4 = named(new QLabel(computingPage), "textLabel4");
    textLabel4->setTextFormat(Qt::RichText);
    textLabel4->setWordWrap(true);
    computingLayout->addWidget(textLabel4, 0, 0);
    wedgieStack->addWidget(computingPage);
    wedgieStack->setCurrentWidget(tblPage);
    layout->addWidget(wedgieStack, 1, 0, 1, 2);

    // Runs after the widgets exist, since it writes into them, and before the resize, so that the
    // minimum size hint allows for the texts.
    languageChange();
    resize(QSize(434, 343).expandedTo(minimumSizeHint()));

    connect(btnConfigure, &QPushButton::clicked, this, &SadisticsForm::configure);
    // The table copies one cell on Control+C itself: the dialog copies instead.
    tblStats->installEventFilter(this);
    // The viewport is a widget of its own, and a filter on the table does not see events sent to
    // it.
    tblStats->viewport()->installEventFilter(this);
    init();
}

void SadisticsForm::init()
{
    shown = false;
}

// The dimensions and the three channel headers are placeholders: updateDimensions replaces the
// first, changedArray the others, numbering the channels from 0.
void SadisticsForm::languageChange()
{
    setWindowTitle(tr("Intensity Statistics"));
    groupBox1->setTitle(tr("Region Dimensions"));
    lblDimensions->setText(tr("X: 0-511  512 Voxels 50um\nY: 0-511  512 Voxels 50um\nZ: 0-511  512 Voxels 50um\n"
                              "memory used: 0 total voxels: 0"));
    btnConfigure->setText(tr("Configure..."));
    textLabel4->setText(computingText());
    tblStats->setHorizontalHeaderLabels({tr("Channel 1"), tr("Channel 2"), tr("Channel 3")});
    tblStats->setVerticalHeaderLabels({tr("Threshold Min"), tr("Threshold Max"), tr("Total Voxels"),
                                       tr("Total Intensity"), tr("Mean Intensity"), tr("Minimum"), tr("Maximum"),
                                       tr("Mode"), tr("Brightest")});
}

// Without a stack or during a movie the label keeps its last text; changedArray is what writes "No
// stack".
void SadisticsForm::updateDimensions()
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr || movie())
        return;
    const double sizes[3] = {stack->attributes->dimX, stack->attributes->dimY, stack->attributes->dimZ};
    lblDimensions->setText(StatisticsReport::regionText(stack->cropBox, sizes, stack->memoryUsage()));
}

// Restarts the count for the current stack. The order matters: the old pass is ended and waited
// for, its posted result is delivered, and only then does the thread get the stack and start. The
// old pass is ended even when no stack is left or a movie is made, because those tests come after
// it. While the dialog is hidden the call does nothing, and showEvent asks again.
void SadisticsForm::computeStatistics()
{
    if (!shown)
        return;
    GelkApplication* app = application();
    StatisticsThread* thread = app ? app->statisticsThread : nullptr;
    if (thread) {
        if (thread->isRunning())
            thread->stop();
        // Blocks the GUI thread until the pass has ended, so that setArray below does not change
        // the array under a running pass.
        thread->wait();
    }
    VoxelArray* stack = currentStack();
    if (stack == nullptr || movie() || thread == nullptr)
        return;
    qDebug("arrays %d index %d", app->arrayCount(), app->currentIndex());
    // A done event that the stopped pass had already posted reaches the
    // table before the next pass writes new results. Only that event is
    // delivered here: handling every pending event would run other slots
    // (another spin-box step among them) inside this one.
    QCoreApplication::sendPostedEvents(app, StatisticsDoneEvent::Type);
    // An image operation changes the samples of this stack: the count waits
    // for its end, when the application merges the new statistics and the
    // dialog counts the samples the stack keeps (changedArray).
    if (app->filterThread != nullptr && app->filterThread->heldArray() == stack) {
        textLabel4->setText(computingText());
        wedgieStack->setCurrentWidget(computingPage);
        return;
    }
    thread->setArray(stack);
    const bool started = thread->start();
    // The page is chosen after the posted event was delivered: updateStatistics turns to the table
    // page and would otherwise cover this text.
    textLabel4->setText(started ? computingText() : notStartedText());
    wedgieStack->setCurrentWidget(computingPage);
    if (app->mainForm == nullptr)
        return;
    // The next request (showing the dialog, a threshold, the region) tries
    // again.
    if (!started)
        app->mainForm->statusBar()->showMessage(notStartedText(false));
    else if (app->mainForm->statusBar()->currentMessage() == notStartedText(false))
        app->mainForm->statusBar()->clearMessage();
}

QString SadisticsForm::computingText() const
{
    return tr("<p align=\"center\"><b><font size=\"+3\">Computing...</font></b></p>");
}

// The plain form is also what computeStatistics compares the status bar's message with, so that it
// clears its own message and leaves others standing. The rich form is escaped before it goes into
// the paragraph, so no character of it is read as markup.
QString SadisticsForm::notStartedText(bool richText)
{
    const QString text = QStringLiteral(
        "The statistics could not be computed: no thread could be made for them (the address space or the thread "
        "limit is exhausted). They are computed when asked for again: change a threshold, or open the dialog again.");
    return richText ? QStringLiteral("<p align=\"center\">%1</p>").arg(text.toHtmlEscaped()) : text;
}

// Does not look at `shown`: results that arrive after the dialog was hidden still go into the
// table.
void SadisticsForm::updateStatistics()
{
    VoxelArray* stack = currentStack();
    GelkApplication* app = application();
    StatisticsThread* thread = app ? app->statisticsThread : nullptr;
    if (stack == nullptr || movie() || thread == nullptr)
        return;
    // Channels without a column are left out: four channels and three columns fill columns 0 to 2.
    const int channels = std::min(stack->numberOfChannels(), tblStats->columnCount());
    QVector<int> empty, low, high;
    for (int c = 0; c < channels; ++c) {
        // The index comes from the stack's channel count and not from the thread, so each vector's
        // size is tested. With three channels and two entries, channel 2 is skipped and its column
        // keeps its texts.
        const size_t i = size_t(c);
        if (i >= thread->counts.size() || i >= thread->sums.size() || i >= thread->lowest.size()
            || i >= thread->highest.size() || i >= thread->modes.size() || i >= thread->brightestPlanes.size())
            continue;
        const QStringList texts =
            StatisticsReport::columnTexts(thread->counts[i], thread->sums[i], thread->lowest[i], thread->highest[i],
                                          thread->modes[i], thread->brightestPlanes[i], thread->showBrightestPlane);
        for (int r = 0; r < texts.size(); ++r) {
            // The last text is the brightest slice, written only when the thread's flag asks for
            // it. With seven texts that is r = 6, bound for row 2 + 6 = 8.
            if (r == texts.size() - 1 && !thread->showBrightestPlane)
                break;
            // A cell never written has no item. The table owns the item after setItem, and later
            // passes only change its text.
            QTableWidgetItem* item = tblStats->item(firstResultRow + r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                tblStats->setItem(firstResultRow + r, c, item);
            }
            item->setText(texts.at(r));
        }
        // The three lists run in parallel, one entry for each empty channel: if channels 0 and 2
        // count nothing, `empty` is {0, 2} and `low` and `high` hold two values each.
        if (thread->counts[i] == 0) {
            empty << c;
            low << stack->channels[i].thresholdMin;
            high << stack->channels[i].thresholdMax;
        }
    }
    lblEmpty->setText(StatisticsReport::emptyWindowsText(empty, low, high));
    lblEmpty->setVisible(!empty.isEmpty());
    wedgieStack->setCurrentWidget(tblPage);
}

// Fits the dialog to the current stack. The columns and boxes are rebuilt even while the dialog is
// hidden, and only the count waits for showEvent. Without a stack the whole dialog is disabled
// until a later call finds one.
void SadisticsForm::changedArray()
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr) {
        setEnabled(false);
        lblDimensions->setText(QStringLiteral("No stack"));
        wedgieStack->setCurrentWidget(computingPage);
        return;
    }
    setEnabled(true);
    if (movie())
        return;
    const int channels = stack->numberOfChannels();
    tblStats->setColumnCount(channels);
    QStringList labels;
    for (int c = 0; c < channels; ++c) {
        labels << QString::asprintf("Channel %d", c);
        const Channel& channel = stack->channels[size_t(c)];
        const int values[2] = {channel.thresholdMin, channel.thresholdMax};
        const char* names[2] = {"Min", "Max"};
        // The boxes reach the samples' highest value, and a window the user
        // set beyond it, which they show as it is.
        const int top = std::max({int(channel.statistics.max), channel.thresholdMin, channel.thresholdMax});
        // With a highest sample of 255 and thresholds 10 and 400, both boxes run from 0 to 400;
        // with 10 and 200 they run to 255.
        for (int r = 0; r < 2; ++r) {
            // Set before the connection: building the boxes edits nothing.
            QSpinBox* box = spinBox(nullptr, names[r], 0, top, values[r]);
            connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &SadisticsForm::updateThreshold);
            // The table takes ownership of the box and drops the one that stood in the cell, which
            // is why the boxes are made without a parent.
            tblStats->setCellWidget(r, c, box);
        }
    }
    tblStats->setHorizontalHeaderLabels(labels);
    updateDimensions();
    computeStatistics();
}

// The signal does not tell which box changed, so the thresholds of every column that has both
// boxes are written back to the stack before the count starts again.
void SadisticsForm::updateThreshold()
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return;
    const int channels = std::min(stack->numberOfChannels(), tblStats->columnCount());
    for (int c = 0; c < channels; ++c) {
        auto* low = qobject_cast<QSpinBox*>(tblStats->cellWidget(0, c));
        auto* high = qobject_cast<QSpinBox*>(tblStats->cellWidget(1, c));
        if (low == nullptr || high == nullptr)
            continue;
        stack->channels[size_t(c)].thresholdMin = low->value();
        stack->channels[size_t(c)].thresholdMax = high->value();
    }
    computeStatistics();
}

QString SadisticsForm::copiedText() const
{
    int top = firstResultRow, bottom = tblStats->rowCount() - 1;
    int left = 0, right = tblStats->columnCount() - 1;
    const QList<QTableWidgetSelectionRange> ranges = tblStats->selectedRanges();
    // Only the first selected range is copied. With nothing selected and three channels, the block
    // is rows 2 to 8 and columns 0 to 2.
    if (!ranges.isEmpty()) {
        const QTableWidgetSelectionRange& r = ranges.first();
        top = r.topRow();
        bottom = r.bottomRow();
        left = r.leftColumn();
        right = r.rightColumn();
    }
    // A header or cell without an item gives an empty string, so every line keeps one entry for
    // each column and the tabs stay aligned.
    auto label = [](QTableWidgetItem* item) { return item ? item->text() : QString(); };
    QStringList columns, rows;
    for (int c = left; c <= right; ++c)
        columns << label(tblStats->horizontalHeaderItem(c));
    QVector<QStringList> cells;
    for (int r = top; r <= bottom; ++r) {
        rows << label(tblStats->verticalHeaderItem(r));
        QStringList line;
        for (int c = left; c <= right; ++c)
            line << label(tblStats->item(r, c));
        cells << line;
    }
    return StatisticsReport::copyText(columns, rows, cells);
}

void SadisticsForm::copy()
{
    const QString text = copiedText();
    qDebug("%s", qPrintable(text));
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void SadisticsForm::keyPressEvent(QKeyEvent* e)
{
    // Only Control+C acts; every other key is taken and does nothing (Escape
    // does not close the dialog).
    if (e->key() == Qt::Key_C && (e->modifiers() & Qt::ControlModifier))
        copy();
    e->accept();
}

// Returning true keeps the key from the table, whose own copy would replace the clipboard text.
// Other keys pass on, so the arrow keys still move through the cells.
bool SadisticsForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == tblStats || watched == tblStats->viewport()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            copy();
            key->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SadisticsForm::configure()
{
    Prompter::information(this, QStringLiteral("Not ready"), QStringLiteral("Nothing to see here.  Move along."));
}

void SadisticsForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowStatisticsAction", true);
    // Must come before computeStatistics, which returns at once while this is false.
    shown = true;
    QDialog::showEvent(e);
    updateDimensions();
    computeStatistics();
}

void SadisticsForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowStatisticsAction", false);
    // Bars new passes only; one that is already running is not stopped here.
    shown = false;
    QDialog::hideEvent(e);
}
