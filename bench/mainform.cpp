/*
 * Runs the main window: it opens image stacks, projects each to its maximum intensity and compares
 * their histograms, statistics and thumbnails. Opening by menu or by drop ends in addStack, which
 * checks memory, reads, projects and then refreshes the panels and the plot. The first stack is
 * the baseline and sets the threshold range; one later stack at a time fills the compare panel,
 * chosen by loading it or by clicking its legend entry. The plot and the CSV export share one
 * binning step. The window owns the stacks, the palettes and the printer.
 */
#include "bench/mainform.h"

#include "bench/channelform.h"
#include "bench/kalvernhistogram.h"
#include "bench/kalvernimages.h"
#include "bench/kalvernpalette.h"
#include "bench/kalvernpalettefile.h"
#include "bench/kalvernplot.h"
#include "bench/loadedstack.h"

#include "imagefile/imagefile.h"
#include "imagefile/memoryroom.h"
#include "imagefile/numberedset.h"
#include "imagefile/replacingfile.h"
#include "imagefile/unreadnote.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include <qwt_plot_renderer.h>
#include <qwt_scale_engine.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>

namespace kalvern {

// Shared by all windows and read once, while a window is constructed, so a change reaches only
// windows made later. Empty means the folder of the executable.
QString MainForm::paletteFolder;

namespace {

void trace(const char* line)
{
    std::cout << line << std::endl;
}

// False for an empty name, a missing file, a folder and a file without read permission, so that
// fileOpen can give one message for them all.
bool isReadableFile(const QString& name)
{
    const QFileInfo info(name);
    return !name.isEmpty() && info.exists() && info.isFile() && info.isReadable();
}

QLabel* thumbnailLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFixedSize(192, 192);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The pixmap is stretched to fill the fixed square, so a stack that is not square appears
    // distorted in its thumbnail.
    l->setScaledContents(true);
    return l;
}

QSpinBox* spinBox(QWidget* parent, const char* name, int lo, int hi, int value)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    // The range goes first because setValue clamps to the current one, and a new spin box allows
    // only 0 to 99: a value of 255 would otherwise be cut.
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

QLabel* rightLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

// The order matters: widgets, actions and menus are created first because languageChange writes to
// all of them, the signals are connected once the controls have their first values, and init comes
// last. compareIndex starts at the largest unsigned value, which no stack has, and so means that
// nothing is being compared yet.
MainForm::MainForm(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QMainWindow(parent, fl), compareIndex(std::numeric_limits<unsigned int>::max())
{
    setObjectName(QLatin1String(name ? name : "MainForm"));
    setWindowIcon(kalvernImage(QStringLiteral("Gadget.png")));
    setCentralWidget(new QWidget(this));
    QWidget* c = centralWidget();

    MainFormLayout = new QVBoxLayout(c);
    MainFormLayout->setObjectName(QStringLiteral("MainFormLayout"));
    MainFormLayout->setContentsMargins(11, 11, 11, 11);
    MainFormLayout->setSpacing(6);

    pltHisto = new KalvernPlot(c);
    pltHisto->setObjectName(QStringLiteral("pltHisto"));
    // The stretch of 1 gives the plot the spare height when the window grows.
    MainFormLayout->addWidget(pltHisto, 1);

    layout4 = new QHBoxLayout;
    layout4->setObjectName(QStringLiteral("layout4"));
    layout4->setSpacing(6);
    textLabel1 = rightLabel(c, "textLabel1");
    spnMin = spinBox(c, "spnMin", 0, 255, 0);
    textLabel2 = rightLabel(c, "textLabel2");
    spnMax = spinBox(c, "spnMax", 1, 255, 255);
    textLabel1_2 = rightLabel(c, "textLabel1_2");
    spnBinning = spinBox(c, "spnBinning", 1, 32, 1);
    chkStandard = new QCheckBox(c);
    chkStandard->setObjectName(QStringLiteral("chkStandard"));
    for (QWidget* w : std::initializer_list<QWidget*>{textLabel1, spnMin, textLabel2, spnMax, textLabel1_2,
                                                      spnBinning, chkStandard})
        layout4->addWidget(w);
    MainFormLayout->addLayout(layout4);

    layout2 = new QHBoxLayout;
    layout2->setObjectName(QStringLiteral("layout2"));
    layout2->setSpacing(6);
    // The label pointers are taken by reference, so that one call both builds a group box and sets
    // the three members that showStatistics later receives.
    auto panel = [c](const char* name, QLabel*& mean, const char* meanName, QLabel*& min,
                     const char* minName, QLabel*& max, const char* maxName) {
        auto* g = new QGroupBox(c);
        g->setObjectName(QLatin1String(name));
        auto* v = new QVBoxLayout(g);
        v->setContentsMargins(11, 11, 11, 11);
        v->setSpacing(6);
        mean = new QLabel(g);
        mean->setObjectName(QLatin1String(meanName));
        min = new QLabel(g);
        min->setObjectName(QLatin1String(minName));
        max = new QLabel(g);
        max->setObjectName(QLatin1String(maxName));
        v->addWidget(mean);
        v->addWidget(min);
        v->addWidget(max);
        return g;
    };
    grpCompare = panel("grpCompare", lblCompareMean, "lblCompareMean", lblCompareMin, "lblCompareMin",
                       lblCompareMax, "lblCompareMax");
    pixCompare = thumbnailLabel(c, "pixCompare");
    pixBaseline = thumbnailLabel(c, "pixBaseline");
    grpBaseline = panel("grpBaseline", lblBaseMean, "lblBaseMean", lblBaseMin, "lblBaseMin", lblBaseMax,
                        "lblBaseMax");
    layout2->addWidget(grpCompare);
    layout2->addWidget(pixCompare);
    layout2->addWidget(pixBaseline);
    layout2->addWidget(grpBaseline);
    MainFormLayout->addLayout(layout2);

    buildActions();
    buildMenus();
    languageChange();
    resize(QSize(629, 543).expandedTo(minimumSizeHint()));

    // fileOpen, folderOpen and fileSave each have a second form that takes a name. The lambdas
    // pick the form without arguments, which asks the user, and drop the signal's checked flag.
    connect(fileNewAction, &QAction::triggered, this, [this] { fileNew(); });
    connect(fileOpenAction, &QAction::triggered, this, [this] { fileOpen(); });
    connect(fileOpenTiffSequenceAction, &QAction::triggered, this, [this] { folderOpen(); });
    connect(fileSaveAction, &QAction::triggered, this, [this] { fileSave(); });
    connect(fileSaveAsAction, &QAction::triggered, this, &MainForm::fileSaveAs);
    connect(filePrintAction, &QAction::triggered, this, &MainForm::filePrint);
    connect(fileExitAction, &QAction::triggered, this, &MainForm::fileExit);
    connect(editUndoAction, &QAction::triggered, this, &MainForm::editUndo);
    connect(editRedoAction, &QAction::triggered, this, &MainForm::editRedo);
    connect(editCutAction, &QAction::triggered, this, &MainForm::editCut);
    connect(editCopyAction, &QAction::triggered, this, &MainForm::editCopy);
    connect(editPasteAction, &QAction::triggered, this, &MainForm::editPaste);
    connect(editFindAction, &QAction::triggered, this, &MainForm::editFind);
    connect(helpContentsAction, &QAction::triggered, this, &MainForm::helpContents);
    connect(helpIndexAction, &QAction::triggered, this, &MainForm::helpIndex);
    connect(helpAboutAction, &QAction::triggered, this, &MainForm::helpAbout);
    connect(spnMin, QOverload<int>::of(&QSpinBox::valueChanged), this, &MainForm::minThresholdChanged);
    connect(spnMax, QOverload<int>::of(&QSpinBox::valueChanged), this, &MainForm::maxThresholdChanged);
    // Binning and standardizing change only the curves, so these two go straight to updateDisplay.
    // The thresholds go through handlers that first keep the minimum below the maximum.
    connect(spnBinning, QOverload<int>::of(&QSpinBox::valueChanged), this, &MainForm::updateDisplay);
    connect(chkStandard, &QCheckBox::toggled, this, &MainForm::updateDisplay);
    connect(pltHisto, &KalvernPlot::legendClicked, this, &MainForm::changeCompareTo);

    init();
}

// closeEvent may have emptied the list of stacks already, in which case the first loop does
// nothing. Widgets, actions and menus are children of the window and are deleted by Qt.
MainForm::~MainForm()
{
    for (auto it = stacks.rbegin(); it != stacks.rend(); ++it)
        delete *it;
    stacks.clear();
    for (KalvernPalette* p : palettes)
        delete p;
    delete printer;
}

void MainForm::buildActions()
{
    // The action gets no text here; languageChange supplies it. A null icon name or an empty key
    // sequence leaves that property unset.
    auto action = [this](const char* name, const char* icon, const QKeySequence& key) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        if (icon)
            a->setIcon(kalvernImage(QLatin1String(icon)));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    fileNewAction = action("fileNewAction", "filenew", QKeySequence(Qt::CTRL + Qt::Key_N));
    fileOpenAction = action("fileOpenAction", "fileopen", QKeySequence(Qt::CTRL + Qt::Key_O));
    fileOpenTiffSequenceAction = action("fileOpenTiffSequenceAction", "fileopen", QKeySequence());
    fileSaveAction = action("fileSaveAction", "filesave", QKeySequence(Qt::CTRL + Qt::Key_S));
    fileSaveAsAction = action("fileSaveAsAction", nullptr, QKeySequence());
    filePrintAction = action("filePrintAction", "print", QKeySequence(Qt::CTRL + Qt::Key_P));
    fileExitAction = action("fileExitAction", nullptr, QKeySequence());
    editUndoAction = action("editUndoAction", "undo", QKeySequence(Qt::CTRL + Qt::Key_Z));
    editRedoAction = action("editRedoAction", "redo", QKeySequence(Qt::CTRL + Qt::Key_Y));
    editCutAction = action("editCutAction", "editcut", QKeySequence(Qt::CTRL + Qt::Key_X));
    editCopyAction = action("editCopyAction", "editcopy", QKeySequence(Qt::CTRL + Qt::Key_C));
    editPasteAction = action("editPasteAction", "editpaste", QKeySequence(Qt::CTRL + Qt::Key_V));
    editFindAction = action("editFindAction", "searchfind", QKeySequence(Qt::CTRL + Qt::Key_F));
    helpContentsAction = action("helpContentsAction", nullptr, QKeySequence());
    helpIndexAction = action("helpIndexAction", nullptr, QKeySequence());
    helpAboutAction = action("helpAboutAction", nullptr, QKeySequence());
}

void MainForm::buildMenus()
{
    QMenuBar* bar = menuBar();
    // The menus are created with empty titles, which languageChange fills in.
    fileMenu = bar->addMenu(QString());
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    fileMenu->addAction(fileOpenAction);
    fileMenu->addAction(fileOpenTiffSequenceAction);
    fileMenu->addAction(fileSaveAction);
    fileMenu->addAction(fileSaveAsAction);
    fileMenu->addSeparator();
    fileMenu->addAction(filePrintAction);
    fileMenu->addSeparator();
    fileMenu->addAction(fileExitAction);

    editMenu = bar->addMenu(QString());
    editMenu->setObjectName(QStringLiteral("editMenu"));
    editMenu->addAction(editUndoAction);
    editMenu->addAction(editRedoAction);
    editMenu->addSeparator();
    editMenu->addAction(editCutAction);
    editMenu->addAction(editCopyAction);
    editMenu->addAction(editPasteAction);
    editMenu->addSeparator();
    editMenu->addAction(editFindAction);

    palettesMenu = bar->addMenu(QString());
    palettesMenu->setObjectName(QStringLiteral("palettesMenu"));

    baselinesMenu = bar->addMenu(QString());
    baselinesMenu->setObjectName(QStringLiteral("baselinesMenu"));
    // The number must match the list of names in languageChange, which labels these entries by
    // position.
    for (int i = 0; i < 6; ++i)
        baselinesMenu->addAction(new QAction(this));

    helpMenu = bar->addMenu(QString());
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    helpMenu->addAction(helpContentsAction);
    helpMenu->addAction(helpIndexAction);
    helpMenu->addSeparator();
    helpMenu->addAction(helpAboutAction);
}

// Holds the translatable texts set on existing widgets, apart from the Palettes entries, which
// buildPalettes names itself. Running it again puts the placeholder words back into the statistics
// labels and the compare title, so the panels would have to be updated after it.
void MainForm::languageChange()
{
    setWindowTitle(tr("Kalvern .006"));
    textLabel1->setText(tr("Min Threshold"));
    textLabel2->setText(tr("Max Threshold"));
    textLabel1_2->setText(tr("Binning"));
    chkStandard->setText(tr("Standardize Plot"));
    grpCompare->setTitle(tr("Stack 1 statistics"));
    grpBaseline->setTitle(tr("Baseline statistics"));
    for (QLabel* l : {lblCompareMean, lblBaseMean})
        l->setText(tr("Mean intensity"));
    for (QLabel* l : {lblCompareMin, lblBaseMin})
        l->setText(tr("Minimum:"));
    for (QLabel* l : {lblCompareMax, lblBaseMax})
        l->setText(tr("Maximum:"));

    fileNewAction->setText(tr("&New"));
    fileOpenAction->setText(tr("&Open..."));
    fileOpenTiffSequenceAction->setText(tr("Open Tiff Sequence"));
    fileSaveAction->setText(tr("&Save"));
    fileSaveAsAction->setText(tr("Save &As..."));
    filePrintAction->setText(tr("&Print..."));
    fileExitAction->setText(tr("E&xit"));
    editUndoAction->setText(tr("&Undo"));
    editRedoAction->setText(tr("&Redo"));
    editCutAction->setText(tr("Cu&t"));
    editCopyAction->setText(tr("&Copy"));
    editPasteAction->setText(tr("&Paste"));
    editFindAction->setText(tr("&Find..."));
    helpContentsAction->setText(tr("&Contents..."));
    helpIndexAction->setText(tr("&Index..."));
    helpAboutAction->setText(tr("&About"));

    fileMenu->setTitle(tr("&File"));
    editMenu->setTitle(tr("&Edit"));
    palettesMenu->setTitle(tr("Palettes"));
    baselinesMenu->setTitle(tr("Baselines"));
    helpMenu->setTitle(tr("&Help"));
    const char* baselines[] = {"API", "Biorad", "Olympus", "Spinning Disc", "Zeiss Meta", "Zeiss UV"};
    const QList<QAction*> entries = baselinesMenu->actions();
    // Both bounds are needed: one guards the menu's entries, the other the array of six names.
    for (int i = 0; i < entries.size() && i < 6; ++i)
        entries[i]->setText(tr(baselines[i]));
}

void MainForm::init()
{
    setAcceptDrops(true);
    paletteIndex = 0;
    channelForm = new ChannelForm(this, "Channel Form", false);
    // One printer serves the whole session, so the choices made in the print dialog are still
    // there at the next print.
    printer = new QPrinter(QPrinter::ScreenResolution);
    // Must come after buildMenus, since it adds its entries to the palettes menu.
    buildPalettes();
    statusBar()->hide();
    adjustSize();
}

// ------------------------------------------------------------------ palettes

void MainForm::buildPalettes()
{
    // The built-in grey ramp takes index 0 before any file is looked at, so there is a palette to
    // draw with even when the folder holds none.
    palettes.push_back(new KalvernPalette(QString(), 8));
    QAction* linear = palettesMenu->addAction(tr("Linear"));
    linear->setCheckable(true);
    linear->setChecked(true);
    linear->setData(0);

    const QDir folder(paletteFolder.isEmpty() ? QApplication::applicationDirPath() : paletteFolder);
    const QStringList files = folder.entryList({QStringLiteral("*.map")}, QDir::Files | QDir::Readable,
                                               QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files) {
        KalvernPaletteFile file(folder.filePath(f));
        // A file that fails adds neither a palette nor a menu entry. This keeps the two lists in
        // step, and changePalette relies on it.
        if (!file.load())
            continue;
        palettes.push_back(file.makePalette());
        // The entry shows the name up to its first dot: "fire.v2.map" is listed as "fire".
        QAction* a = palettesMenu->addAction(f.section(QLatin1Char('.'), 0, 0));
        a->setCheckable(true);
        // The data is the palette's index in the vector: the first file that loads gets 1, after
        // the linear ramp at 0.
        a->setData(int(palettes.size()) - 1);
        std::cout << f.toLocal8Bit().constData() << std::endl;
    }
    connect(palettesMenu, &QMenu::triggered, this, [this](QAction* a) { changePalette(a->data().toInt()); });
}

// The id is the index stored in the menu entry. Entries and palettes are added in pairs, so an
// entry's position is also its palette's index and can be kept as paletteIndex.
void MainForm::changePalette(int id)
{
    const QList<QAction*> entries = palettesMenu->actions();
    for (int pos = 0; pos < entries.size(); ++pos) {
        const bool chosen = entries[pos]->data().toInt() == id;
        // Set for the chosen entry as well: a click toggles a checkable action, so choosing the
        // current palette again would leave it unchecked.
        entries[pos]->setChecked(chosen);
        if (chosen)
            paletteIndex = pos;
    }
    updateBaseline();
    // Does nothing while no stack is being compared, because the starting value of compareIndex
    // lies beyond the list.
    updateCompare(compareIndex);
}

// ------------------------------------------------------------------- opening

bool MainForm::addStack(ImageFile* file, int channel)
{
    // A stack that takes more memory than there is is refused before any of
    // it is taken.
    const QString tooLarge = openingRefusal(file->name(), file->attributes(), memoryroom::available());
    // This method owns the file from the start. Each failing path copies what the message needs,
    // deletes the file and returns false; on success a LoadedStack takes it over. Callers must not
    // touch the file after a false result.
    if (!tooLarge.isEmpty()) {
        const QString name = file->name();
        delete file;
        warnUnreadable(name, {tooLarge});
        return false;
    }
    // Reading or projecting may fail on a damaged file: the user hears of it
    // and the stack is dropped rather than shown with no samples. Only the
    // projection's statistics are shown: the slices' are not counted.
    const StackAttributes& described = file->attributes();
    // The projection is tried only if the read succeeded. Slices are counted from 0, so a stack of
    // 100 is read from 0 to 99.
    if (!file->read(0, described.fileZ - 1, 1, false) || !file->maxIntensityProject()) {
        // The reasons and the name live in the file object and have to be copied before it is
        // deleted.
        const QStringList why = file->messages();
        const QString name = file->name();
        delete file;
        warnUnreadable(name, why);
        return false;
    }
    const StackAttributes& a = file->attributes();
    // An index the file does not have falls back to the first channel, since LoadedStack takes the
    // number unchecked.
    if (channel < 0 || channel >= a.channels)
        channel = 0;
    stacks.push_back(new LoadedStack(file, channel));
    // The first stack fills the baseline panel and sets the thresholds; a later one replaces
    // whatever the compare panel showed.
    if (stacks.size() == 1)
        updateBaseline();
    else
        updateCompare(unsigned(stacks.size() - 1));
    // Has to follow updateBaseline, which changes the thresholds with their signals blocked and so
    // causes no redraw itself.
    updateDisplay();
    return true;
}

void MainForm::fileOpen()
{
    const QString name = askOpenFileName();
    if (!name.isEmpty())
        fileOpen(name);
}

void MainForm::warnUnreadable(const QString& name, const QStringList& why)
{
    // The name is put in before the reasons are appended, so a "%1" inside a reason stays as it
    // is.
    showWarning(tr("File Load Error"),
                tr("Could not read %1.").arg(name)
                    + (why.isEmpty() ? QString() : QLatin1Char('\n') + why.join(QLatin1Char('\n'))));
}

// Checks the path, lets ImageFile recognise the format, asks for a channel if there is a choice,
// and hands the file to addStack. Until that last call the file belongs to this method, so each
// early return after its creation deletes it.
void MainForm::fileOpen(QString name)
{
    if (name.isEmpty())
        return;
    if (!isReadableFile(name)) {
        warnUnreadable(QFileInfo(name).fileName(), {tr("The file does not exist or cannot be read.")});
        return;
    }
    auto* file = new ImageFile(QStringList(name));
    if (file->attributes().fileType == UNKNOWN) {
        // The reader's reasons; a file no reader recognised has none of its own.
        const QStringList why = file->io ? file->messages()
                                         : QStringList{tr("It is not a stack in a format Kalvern reads.")};
        delete file;
        warnUnreadable(QFileInfo(name).fileName(), why);
        return;
    }
    trace("made it past max intensity");
    int channel = 0;
    if (file->attributes().channels > 1) {
        const int answer = channelForm->askQuestion(file);
        // The answer counts only if the dialog was accepted. Cancelling drops the file without a
        // message.
        if (channelForm->result() != QDialog::Accepted) {
            delete file;
            return;
        }
        // The dialog's answers count from 1 and channels from 0: answer 2 is channel 1.
        channel = answer - 1;
    }
    addStack(file, channel);
}

void MainForm::folderOpen()
{
    const QString dir = askExistingDirectory();
    if (!dir.isEmpty())
        folderOpen(dir);
}

void MainForm::folderOpen(QString dir)
{
    // An empty name and, further down, an empty run end the method without a message.
    if (dir.isEmpty())
        return;
    const QDir folder(dir);
    // The folder's set of numbered TIFF files, in the order of their
    // numbers. Every entry counts, whatever it is, and a member missing from
    // the numbers keeps its place: one that cannot be read is named, and no
    // other file takes its place among the slices.
    const QStringList listed = numberedset::listFolder(folder.absolutePath(), [](const QString& name) {
        return !name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive);
    });
    const numberedset::Set set = numberedset::setOfSorted(listed);
    const QStringList run = groupPrefixRun(set.members);
    if (run.isEmpty())
        return;
    // What the stack leaves out, named once it is shown: the files beside
    // the set (other families, copies) and the set's files after the run of
    // its group. A member missing from the numbers was never there and is
    // not named among them.
    QStringList leftOut;
    {
        // A set makes each lookup quick in a folder of many files, while walking the listing keeps
        // the left-out names in its order.
        const QSet<QString> taken(run.begin(), run.end());
        for (const QString& name : listed)
            if (!taken.contains(name))
                leftOut << name;
    }
    // The names in the run are bare, so each is joined to the absolute folder; otherwise they
    // would be looked up in the working folder.
    QStringList files;
    for (const QString& n : run)
        files << QDir(folder.absolutePath()).filePath(n);
    trace("I have a stack to open");
    auto* file = new ImageFile(files);
    if (file->attributes().fileType == UNKNOWN) {
        // The library's reasons name the member (no FIFO among the files is
        // opened); a set whose files no reader takes says so.
        const QStringList why = file->shownMessages();
        delete file;
        // With no reasons, or only the general one that no reader fits, the user gets a sentence
        // about the folder; other reasons are passed on unchanged.
        warnUnreadable(folder.dirName(), why.isEmpty() || why == QStringList{ImageFile::noReaderMessage()}
                                             ? QStringList{tr("Its TIFF files are not a stack Kalvern reads.")}
                                             : why);
        return;
    }
    trace("made it to max intensity");
    // Names that vary in more than one number are taken in the order of
    // their names, which is said.
    const QString varying = run.size() == set.members.size() ? numberedset::varyingNote(set, tr("slices")) : QString();
    // On failure addStack has already told the user and deleted the file, so the notes about order
    // and left-out files are skipped.
    if (!addStack(file, 0))
        return;
    if (!varying.isEmpty())
        showWarning(tr("Open Tiff Sequence"), varying.left(1).toUpper() + varying.mid(1) + QLatin1Char('.'));
    if (!leftOut.isEmpty())
        showWarning(tr("Files left out"), leftOutNote(leftOut));
}

void MainForm::dragEnterEvent(QDragEnterEvent* e)
{
    // Only the kind of data is checked here. Whether it names something that can be opened is
    // decided in dropEvent.
    if (e->mimeData()->hasText() || e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void MainForm::dropEvent(QDropEvent* e)
{
    // The first line of a URI list (or of plain text) names what to open.
    // Each line is parsed as a URL whole, so that its line end, and nothing
    // of the path, is dropped.
    const QMimeData* m = e->mimeData();
    QString path;
    // URLs take precedence over text, and only the first one is opened, however many files are
    // dropped.
    if (m->hasUrls() && !m->urls().isEmpty()) {
        const QUrl u = m->urls().first();
        path = u.isLocalFile() ? u.toLocalFile() : u.toString();
    } else if (m->hasText()) {
        const QStringList lines = m->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            const QUrl u(line, QUrl::TolerantMode);
            path = u.isLocalFile() ? u.toLocalFile() : QUrl::fromPercentEncoding(line.toUtf8());
            break;
        }
    }
    if (path.isEmpty())
        return;
    e->acceptProposedAction();
    // A file opens as one stack and a folder as a numbered sequence. A path that is neither, or
    // cannot be read, is ignored without a message, though the drop has been accepted.
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable())
        fileOpen(path);
    else if (info.isDir() && info.isReadable())
        folderOpen(path);
}

// ------------------------------------------------------- panels and thumbnails

void MainForm::showStatistics(int index, QLabel* mean, QLabel* min, QLabel* max)
{
    // The index is not checked here; both callers make sure that the stack exists. The figures are
    // those of the stack's chosen channel, and the mean has six significant digits: 1234.5678 is
    // shown as 1234.57.
    const ChannelStatistics& s = stacks[size_t(index)]->statistics();
    mean->setText(QStringLiteral("Mean Intensity: ") + QString::number(s.mean, 'g', 6));
    min->setText(QStringLiteral("Minimum: ") + QString::number(s.min));
    max->setText(QStringLiteral("Maximum: ") + QString::number(s.max));
}

// Refreshes everything that depends on stack 0. The check for an empty list also protects
// resetThresholds, which reads the first stack without a check of its own.
void MainForm::updateBaseline()
{
    if (stacks.empty())
        return;
    trace("updating baseline");
    showStatistics(0, lblBaseMean, lblBaseMin, lblBaseMax);
    pixBaseline->setPixmap(generatePixmap(0));
    resetThresholds();
}

void MainForm::updateCompare(unsigned int index)
{
    // Also catches the starting value of compareIndex, so changePalette can pass that on without a
    // test.
    if (index >= stacks.size())
        return;
    grpCompare->setTitle(stacks[index]->file->name() + QStringLiteral(" statistics"));
    showStatistics(int(index), lblCompareMean, lblCompareMin, lblCompareMax);
    pixCompare->setPixmap(generatePixmap(int(index)));
    compareIndex = index;
}

// Finds the stack whose current curve has this key. The search starts at 1, so a click on the
// baseline's entry has no effect; nor does one on the stack already shown. Keys change with each
// redraw, and updateDisplay stores the new ones in the stacks.
void MainForm::changeCompareTo(long key)
{
    for (size_t k = 1; k < stacks.size(); ++k) {
        if (stacks[k]->curveKey != key)
            continue;
        if (k != compareIndex)
            updateCompare(unsigned(k));
        return;
    }
}

// Draws the stack's chosen channel through the current palette. A bad index or an empty palette
// list gives a null pixmap, and the palette index is clamped to the list before use.
QPixmap MainForm::generatePixmap(int index)
{
    if (index < 0 || size_t(index) >= stacks.size() || palettes.empty())
        return QPixmap();
    const KalvernPalette& palette = *palettes[size_t(std::clamp<int>(paletteIndex, 0, int(palettes.size()) - 1))];
    LoadedStack* s = stacks[size_t(index)];
    return QPixmap::fromImage(paletteThumbnail(s->file, s->channel, palette));
}

// ------------------------------------------------ plot, thresholds and binning

void MainForm::resetThresholds()
{
    // A baseline of all zeros has a real bit depth of 0; one bit keeps both
    // ranges non-empty. More than 16 bits cannot be stored.
    const int b = std::clamp(stacks[0]->file->attributes().realBitDepth(), 1, 16);
    // Unblocked, each of the changes below could run a threshold handler and redraw the plot with
    // a half-updated range.
    const QSignalBlocker blockMin(spnMin);
    const QSignalBlocker blockMax(spnMax);
    // For 12 bits the top is 4095: the minimum may run from 0 to 4094 and the maximum up to 4095,
    // which leaves room for the two to differ. For one bit the only pair is 0 and 1.
    const int top = (1 << b) - 1;
    spnMin->setMaximum(top - 1);
    spnMin->setValue(0);
    spnMax->setMaximum(top);
    // The value is set explicitly because raising a spin box's maximum leaves its old value in
    // place.
    spnMax->setValue(top);
}

// Keeps the minimum below the maximum by moving the other box when the user passes it, then
// redraws. The blockers end with the inner scope, so one change by the user leads to one redraw.
void MainForm::minThresholdChanged(int value)
{
    {
        const QSignalBlocker blockMin(spnMin);
        const QSignalBlocker blockMax(spnMax);
        if (value >= spnMax->value()) {
            // With a limit of 255 and the maximum at 100, a minimum of 120 moves the maximum to
            // 121. A minimum of 255 has no room above it, so the pair becomes 254 and 255.
            if (value + 1 < spnMax->maximum()) {
                spnMax->setValue(value + 1);
            } else {
                spnMax->setValue(spnMax->maximum());
                spnMin->setValue(spnMax->maximum() - 1);
            }
        }
    }
    updateDisplay();
}

// The mirror image of minThresholdChanged: here the maximum was moved, and the minimum gives way.
void MainForm::maxThresholdChanged(int value)
{
    {
        const QSignalBlocker blockMin(spnMin);
        const QSignalBlocker blockMax(spnMax);
        if (value <= spnMin->value()) {
            // With the minimum at 100, a maximum of 50 moves the minimum to 49.
            if (value - 1 >= spnMin->minimum()) {
                spnMin->setValue(value - 1);
            } else {
                spnMin->setValue(spnMin->minimum());
                spnMax->setValue(spnMin->minimum() + 1);
            }
        }
    }
    updateDisplay();
}

// Applies the same thresholds, bin width and standardizing choice to whichever stack is asked for.
// updateDisplay and fileSave both go through it, so an export made with the same settings holds
// the values that are plotted.
BinnedHistogram MainForm::binnedHistogram(int index) const
{
    return binHistogram(stacks[size_t(index)]->statistics().histogram, spnMin->value(), spnMax->value(),
                        spnBinning->value(), chkStandard->isChecked());
}

// Rebuilds the plot from nothing: the old curves are removed, and each stack gets a new curve and
// a new key. With no stacks loaded it returns at once, so the controls can be moved before
// anything is open.
void MainForm::updateDisplay()
{
    if (stacks.empty())
        return;
    trace("made it to gory stuff");
    const int lo = spnMin->value(), hi = spnMax->value();
    pltHisto->removeCurves();
    // The horizontal axis is fixed to the thresholds, while the vertical one adapts to the tallest
    // curve.
    pltHisto->setAxisScale(QwtPlot::xBottom, lo, hi);
    pltHisto->setAxisAutoScale(QwtPlot::yLeft);
    trace("four score and seven llamas ago");
    for (size_t k = 0; k < stacks.size(); ++k) {
        LoadedStack* s = stacks[k];
        // The old key went with its deleted curve. Storing the new one is what lets
        // changeCompareTo match a legend click to this stack.
        s->curveKey = pltHisto->insertCurve(s->file->name());
        QwtPlotCurve* curve = pltHisto->curve(s->curveKey);
        QColor colour(Qt::white);
        // The baseline stays white. Later stacks step the hue by 29 and wrap at 256: stack 1 has
        // 29, stack 8 has 232 and stack 9 has 5.
        if (k > 0)
            colour.setHsv(int((29 * k) % 256), 255, 255);
        // A pen of width 0 is drawn one pixel wide at any scale.
        curve->setPen(QPen(colour, 0, Qt::SolidLine));
        const BinnedHistogram b = binnedHistogram(int(k));
        curve->setSamples(b.x, b.y);
    }
    // QwtPlot does not repaint by itself when curves change unless auto-replot is on, so the new
    // curves appear with this call.
    pltHisto->replot();
}

// ----------------------------------------------------- CSV export and printing

void MainForm::fileSave()
{
    // After a successful save the same file is written again without a question; before that, the
    // user is asked for a name.
    if (saveFileName.isEmpty())
        fileSaveAs();
    else
        fileSave(saveFileName);
}

void MainForm::fileSaveAs()
{
    if (stacks.empty())
        return;
    QString name = askSaveFileName();
    if (name.isEmpty())
        return;
    // The extension is added before the file is looked up, so the overwrite question is about the
    // name really written: "counts" becomes "counts.csv".
    if (!name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        name += QLatin1String(".csv");
    const QFileInfo info(name);
    if (info.exists()) {
        if (info.isWritable()) {
            if (!askYesNo(tr("File Save"), info.fileName() + tr(" already exists.  Overwrite?")))
                return;
        } else {
            showWarning(tr("File Save Error"),
                        tr("Sorry. ") + info.fileName() + tr(" already exists and is not writeable."));
            return;
        }
    }
    fileSave(name);
}

// Bins all stacks with the current settings, turns them into one CSV text and replaces the target
// file. Returns without a message when the name is empty or no stack is loaded.
void MainForm::fileSave(QString name)
{
    if (name.isEmpty() || stacks.empty())
        return;
    QStringList names;
    QVector<QVector<double>> ys;
    QVector<double> x;
    for (size_t k = 0; k < stacks.size(); ++k) {
        BinnedHistogram b = binnedHistogram(int(k));
        // The table has one x column, taken from the baseline; the other stacks add only their y
        // values.
        if (k == 0)
            x = b.x;
        names << stacks[k]->file->name();
        ys << b.y;
    }
    const QByteArray text = histogramCsv(names, x, ys);
    // Written beside the file and renamed over it once all of it is stored:
    // a write the system refuses (a full disk) leaves an old file as it was.
    // A file not written is not remembered, and the box says why.
    ReplacingFile f(name);
    // The tests run in order and stop at the first failure, so commit is reached only when the
    // whole text has been written. On failure the reason is shown after the discard.
    if (!f.open() || f.write(text) != text.size() || !f.commit()) {
        f.discard();
        showWarning(tr("File Save Error"), tr("The histograms were not saved.\n%1").arg(f.failure()));
        return;
    }
    saveFileName = name;
}

void MainForm::filePrint()
{
    // Cancelling the dialog prints nothing.
    if (!askPrinterSetup(printer))
        return;
    QwtPlotRenderer renderer;
    renderer.renderTo(pltHisto, *printer);
}

// --------------------------------------------------------------- the rest

void MainForm::fileNew() {}
void MainForm::editUndo() {}
void MainForm::editRedo() {}
void MainForm::editCut() {}
void MainForm::editCopy() {}
void MainForm::editPaste() {}
void MainForm::editFind() {}

void MainForm::fileExit()
{
    // Ends the event loop directly instead of closing the window, so the stacks are freed by the
    // destructor and not by closeEvent.
    QApplication::exit(0);
}

// The help menu's box: no text, and the picture from the working folder in
// place of the icon when there is one. The window owns it.
static QMessageBox* helpBox(QWidget* parent, QMessageBox::Icon icon)
{
    // Made on the heap with a parent because the box outlives this function; the caller only runs
    // it.
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(MainForm::tr("Help!"));
    box->setText(QString());
    box->setStandardButtons(QMessageBox::Ok);
    box->setIcon(icon);
    const QPixmap picture(QStringLiteral("hgttg_t.png"));
    if (!picture.isNull())
        box->setIconPixmap(picture);
    return box;
}

void MainForm::helpContents()
{
    runModal(helpBox(this, QMessageBox::Information));
}

void MainForm::helpIndex()
{
    runModal(helpBox(this, QMessageBox::NoIcon));
}

void MainForm::helpAbout()
{
    QMessageBox box(QMessageBox::NoIcon, tr("About Kalvern"),
                    tr("Kalvern compares the intensity histograms of the maximum-intensity "
                       "projections of image stacks.\n\nThis is an experimental program."),
                    QMessageBox::Ok, this);
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    runModal(&box);
}

// Frees the stacks as soon as the window closes, hiding it first so that it does not stay visible
// meanwhile. Clearing the list is essential, since the destructor walks it again and would delete
// the stacks twice.
void MainForm::closeEvent(QCloseEvent* e)
{
    hide();
    for (auto it = stacks.rbegin(); it != stacks.rend(); ++it)
        delete *it;
    stacks.clear();
    e->accept();
}

// ------------------------------------------------------------ asking the user

QString MainForm::askOpenFileName()
{
    QFileDialog d(this, tr("Load Stack"), QDir::currentPath(), tr("All (*.*)"));
    d.setObjectName(QStringLiteral("Load Dialog"));
    d.setFileMode(QFileDialog::ExistingFile);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    // The list is tested before first is called, which must not be used on an empty list. An empty
    // string tells the caller that the user cancelled.
    if (runModal(&d) != QDialog::Accepted || d.selectedFiles().isEmpty())
        return QString();
    return d.selectedFiles().first();
}

QString MainForm::askExistingDirectory()
{
    QFileDialog d(this, tr("Select Folder of Tiffs"), QDir::currentPath());
    d.setObjectName(QStringLiteral("Folder Open"));
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly, true);
    if (runModal(&d) != QDialog::Accepted || d.selectedFiles().isEmpty())
        return QString();
    return d.selectedFiles().first();
}

QString MainForm::askSaveFileName()
{
    QFileDialog d(this, tr("Save Histograms"), QDir::currentPath(), tr("CSV (*.csv)"));
    d.setObjectName(QStringLiteral("Save As"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    // The overwrite question is the window's own, asked after the extension is added.
    d.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (runModal(&d) != QDialog::Accepted || d.selectedFiles().isEmpty())
        return QString();
    return d.selectedFiles().first();
}

// A question or warning box. Its text names files and quotes the readers'
// reasons: it is shown as it is, a name holding "<b>" is no markup.
static std::unique_ptr<QMessageBox> textBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

bool MainForm::askYesNo(const QString& caption, const QString& text)
{
    // The temporary box lives until the end of the full expression, so it still exists while
    // runModal runs it. Closing the box without choosing Yes counts as No.
    return runModal(textBox(QMessageBox::Information, caption, text, QMessageBox::Yes | QMessageBox::No, this).get())
           == QMessageBox::Yes;
}

void MainForm::showWarning(const QString& caption, const QString& text)
{
    runModal(textBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, this).get());
}

bool MainForm::askPrinterSetup(QPrinter* p)
{
    // The dialog writes the user's choices into the given printer, which filePrint then renders
    // to.
    QPrintDialog d(p, this);
    return runModal(&d) == QDialog::Accepted;
}

// Blocks until the dialog is closed and does not delete it. The meaning of the result depends on
// the dialog: a message box returns the button pressed, while file and print dialogs return
// Accepted or Rejected.
int MainForm::runModal(QDialog* dialog)
{
    return dialog->exec();
}

} // namespace kalvern
