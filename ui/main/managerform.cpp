/*
 * Shows the application's stacks as rows of a table and lets the user select, close or rescale
 * them. Table row i, stackItems[i] and the application's stack i belong together; a null in
 * stackItems marks a row whose widget could not be built. The application's changes arrive through
 * methods such as addItem and removeItem, while the user's choice of a row goes the other way
 * through makeCurrent, which updates the application and the view. Table signals are blocked while
 * rows are built or removed, so that this does not feed back into makeCurrent. Changes in row size
 * end in fitSize.
 */
#include "ui/main/managerform.h"
#include "app/dialogplacement.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/viewcalls.h"
#include "imagefile/stackattributes.h"
#include "render/view/timepointadvancedevent.h"
#include "render/volume/voxelarray.h"
#include "ui/main/gelkstackitem.h"
#include "ui/main/mainform.h"
#include "ui/main/stackdimensionsform.h"

#include <QAction>
#include <QCursor>
#include <QGridLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QMenu>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>
#include <new>

// makeStackItem is the factory makeRow uses for row widgets and can be replaced. init() comes last
// because it fills the table made here.
ManagerForm::ManagerForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
    , makeStackItem([] { return new GelkStackItem(nullptr); })
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ManagerForm"));
    setModal(modal);
    ManagerFormLayout = new QGridLayout(this);
    ManagerFormLayout->setContentsMargins(11, 11, 11, 11);
    ManagerFormLayout->setSpacing(6);
    ManagerFormLayout->setSizeConstraint(QLayout::SetMinimumSize);
    tblManager = new QTableWidget(this);
    tblManager->setObjectName(QStringLiteral("tblManager"));
    tblManager->setMinimumSize(450, 100);
    tblManager->setFocusPolicy(Qt::ClickFocus);
    tblManager->setRowCount(3);
    tblManager->setColumnCount(1);
    tblManager->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblManager->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblManager->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblManager->setSelectionMode(QAbstractItemView::SingleSelection);
    tblManager->setContextMenuPolicy(Qt::CustomContextMenu);
    ManagerFormLayout->addWidget(tblManager, 0, 0);
    languageChange();
    resize(QSize(473, 126).expandedTo(minimumSizeHint()));

    // For a scroll area pos is in viewport coordinates, which indexAt expects, so the viewport and
    // not the table does the mapping to the screen.
    connect(tblManager, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex at = tblManager->indexAt(pos);
        contextMenuRequested_(at.row(), at.column(), tblManager->viewport()->mapToGlobal(pos));
    });
    // Any change of the current cell, by the user or by code, makes that row's stack current. Code
    // that must not cause this puts a QSignalBlocker on the table first.
    connect(tblManager, &QTableWidget::currentCellChanged, this, [this] { makeCurrent(); });
    init();
}

ManagerForm::~ManagerForm() = default;

// Builds the context menu and a row for each stack already loaded. Without an application the menu
// has the same entries, and closeStackId is set in both branches because contextMenuRequested_
// uses it unchecked.
void ManagerForm::init()
{
    tblManager->setPalette(palette());
    app = application();
    contextMenu = new QMenu(this);
    if (app)
        contextMenu->addAction(QStringLiteral("Edit palette"), app, [this] { app->createPaletteForm(); });
    else
        contextMenu->addAction(QStringLiteral("Edit palette"));
    contextMenu->addSeparator();
    contextMenu->addAction(QStringLiteral("Make current array"), this, &ManagerForm::makeCurrent);
    contextMenu->addAction(QStringLiteral("Correct voxel dimensions"), this, &ManagerForm::changeVoxelDimensions);
    if (app) {
        contextMenu->addAction(QStringLiteral("Load stack"), app, &GelkApplication::loadStack);
        closeStackId = contextMenu->addAction(QStringLiteral("Close stack"), app, [this] { app->closeStack(); });
    } else {
        contextMenu->addAction(QStringLiteral("Load stack"));
        closeStackId = contextMenu->addAction(QStringLiteral("Close stack"));
    }

    {
        const QSignalBlocker block(tblManager);
        initTable();
        const int count = app ? app->arrayCount() : 0;
        // After the first failed allocation the remaining rows get null entries without another
        // try. With four stacks and a failure at row 1, stackItems ends as one widget and three
        // nulls, still one entry per stack.
        bool failed = false;
        for (int i = 0; i < count; ++i) {
            if (!failed) {
                try {
                    makeRow(i);
                    continue;
                } catch (const std::bad_alloc&) {
                    qWarning("Could not allocate GelkStackItem");
                    failed = true;
                }
            }
            // No further rows are built; the stacks keep their table rows.
            keepEmptyRow(i);
        }
        if (app && app->currentIndex() >= 0 && app->currentIndex() < int(stackItems.size()))
            tblManager->setCurrentCell(app->currentIndex(), 0);
    }
    fitSize(20);
}

void ManagerForm::languageChange()
{
    setWindowTitle(QStringLiteral("Stack Manager"));
}

int ManagerForm::rowCount() const
{
    return tblManager->rowCount();
}

int ManagerForm::currentRow() const
{
    return tblManager->currentRow();
}

void ManagerForm::initTable()
{
    stackItems.clear();
    // The rows have to exist before makeRow runs, since setCellWidget needs a row to put the
    // widget in.
    tblManager->setRowCount(app ? app->arrayCount() : 0);
    tblManager->setColumnCount(1);
    tblManager->horizontalHeader()->hide();
}

// Builds the widget for stack index and puts it in both stackItems and the table, where row index
// must already exist. A missing stack and a factory that returns null are thrown as bad_alloc too,
// so callers handle them like a real allocation failure and keep an empty row.
GelkStackItem* ManagerForm::makeRow(int index)
{
    VoxelArray* array = app ? app->array(index) : nullptr;
    if (array == nullptr)
        throw std::bad_alloc();
    GelkStackItem* item = makeStackItem ? makeStackItem() : nullptr;
    if (item == nullptr)
        throw std::bad_alloc();
    try {
        // Building the channel lines allocates too.
        item->setArray(array);
    } catch (...) {
        // The item has no owner until setCellWidget gives it to the table, so it is deleted here
        // before the exception goes on.
        delete item;
        throw;
    }
    // The position is limited to the end of the vector: index 5 with three entries would insert at
    // 3. Callers add rows in rising order, so the index normally equals the size.
    stackItems.insert(stackItems.begin() + std::min<size_t>(size_t(index), stackItems.size()), item);
    tblManager->setCellWidget(index, 0, item);
    fitRow(index, item);
    return item;
}

void ManagerForm::fitRow(int index, GelkStackItem* item)
{
    // Inside the table the row takes the table's font and style: it is
    // measured there. A cell gives up one pixel to the grid line.
    const int grid = tblManager->showGrid() ? 1 : 0;
    // The larger of the two hints is taken in each direction: 400 by 60 and 420 by 50 give 420 by
    // 60, and 421 by 61 with the grid line.
    const QSize size = item->sizeHint().expandedTo(item->minimumSizeHint()) + QSize(grid, grid);
    // The rows share one column, so it just widens here; a narrower row must not cut off a wider
    // one. The height belongs to the row and may shrink.
    tblManager->setColumnWidth(0, std::max(tblManager->columnWidth(0), size.width()));
    tblManager->setRowHeight(index, size.height());
}

// Holds the place of a row without a widget, so that later indexes still match the stacks. Code
// that reads stackItems has to expect the null.
void ManagerForm::keepEmptyRow(int index)
{
    stackItems.insert(stackItems.begin() + std::min<size_t>(size_t(index), stackItems.size()), nullptr);
}

void ManagerForm::addItem(int index)
{
    // Row i shows stack i. The application calls this for the stack it has
    // just appended; stacks before it that have no row yet get theirs first.
    if (app == nullptr || index < 0 || index >= app->arrayCount() || index < int(stackItems.size()))
        return;
    GelkStackItem* item = nullptr;
    {
        const QSignalBlocker block(tblManager);
        tblManager->setRowCount(index + 1);
        // With two entries and index 3, rows 2 and 3 are built and just row 3 becomes item. A
        // failure at row 2 leaves it empty and the loop goes on; a failure at row 3 leaves item
        // null.
        for (int i = int(stackItems.size()); i <= index; ++i) {
            try {
                GelkStackItem* made = makeRow(i);
                if (i == index)
                    item = made;
            } catch (const std::bad_alloc&) {
                keepEmptyRow(i);
            }
        }
    }
    // The table row and its null entry stay, so the positions still agree with the application's
    // stacks.
    if (item == nullptr) {
        Prompter::warning(this, QStringLiteral("Problem adding stack"), QStringLiteral("Could not add stack to table"));
        qWarning("Could not allocate GelkStackItem");
        return;
    }
    connect(item, &GelkStackItem::paletteAssigned, this, &ManagerForm::paletteAssignment);
    connect(item, &GelkStackItem::paletteStateChanged, this, &ManagerForm::paletteStateChanged);
    connect(item, &GelkStackItem::timepointChanged, this, &ManagerForm::timepointChanged);
    // These two connections run from the form to the row, the three above from the row to the
    // form.
    connect(this, &ManagerForm::prepMovie, item, &GelkStackItem::prepForMovie);
    connect(this, &ManagerForm::returnMovie, item, &GelkStackItem::returnFromMovie);
    fitSize(20);
    {
        // The application has made the new stack current already.
        const QSignalBlocker block(tblManager);
        tblManager->setCurrentCell(tblManager->rowCount() - 1, 0);
    }
    paletteListChanged();
}

// Takes the row out of the table and its entry out of stackItems. Both must go together: the table
// disposes of the cell widget with its row, and a pointer left behind would dangle and shift the
// later stacks by one.
void ManagerForm::removeItem(int index)
{
    if (index < 0 || index >= tblManager->rowCount())
        return;
    {
        // Removing the current row moves the current cell, which would otherwise call makeCurrent
        // while stackItems still has the old entry.
        const QSignalBlocker block(tblManager);
        tblManager->removeRow(index);
    }
    if (index < int(stackItems.size()))
        stackItems.erase(stackItems.begin() + index);
    fitSize(0);
}

// Sizes the table, and the dialog around it, to the rows; margin is extra width. With no rows it
// returns early and the size stays as it was.
void ManagerForm::fitSize(int margin)
{
    // The scroll bars are off: the table takes the room of all its rows.
    int width = 2 * tblManager->frameWidth() + tblManager->columnWidth(0) + margin;
    if (!tblManager->verticalHeader()->isHidden())
        width += tblManager->verticalHeader()->sizeHint().width();
    int height = 2 * tblManager->frameWidth();
    for (int r = 0; r < tblManager->rowCount(); ++r)
        height += tblManager->rowHeight(r);
    if (tblManager->rowCount() == 0)
        return;
    // Size and position are noted before anything is resized, since the test at the end needs them
    // to tell whether the dialog still stood where it had been placed.
    const QSize before = size();
    const QPoint at = pos();
    QWidget* main = app ? app->mainForm : nullptr;
    // Uses main without a check, so it may be called just where main is known not to be null.
    const auto spotFor = [main](const QSize& dialog) {
        return DialogPlacement::besideWithRoom(main->frameGeometry(), main->geometry(), dialog,
                                               DialogPlacement::desktopSize(), 2);
    };
    // An earlier call may have turned the scroll bar on; it is turned off again so that the full
    // height is tried first.
    tblManager->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblManager->setMinimumSize(std::max(width, 450), std::max(height, 100));
    adjustSize();
    // With room for all its rows on no side of the main window it takes the
    // room above it and the table scrolls: the main window's menus stay free.
    if (main) {
        const int room = spotFor(size()).height;
        if (room < size().height()) {
            tblManager->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // The table gives up what the dialog has too much: with rows 600 high, a dialog of 700
            // and room for 500, its minimum becomes 400, though not below 100. The width grows by
            // the scroll bar, which would otherwise cover part of the rows.
            tblManager->setMinimumSize(std::max(width, 450) + tblManager->verticalScrollBar()->sizeHint().width(),
                                       std::max(height - (size().height() - room), 100));
            adjustSize();
        }
    }
    // Shown beside the main window where the creator put it, it keeps to
    // that place as it grows or shrinks.
    if (isVisible() && main && size() != before && at == spotFor(before).at)
        app->placeDialog(this, 2);
}

void ManagerForm::timePointChanged()
{
    if (app == nullptr)
        return;
    const int c = app->currentIndex();
    if (c >= 0 && c < int(stackItems.size()) && stackItems[size_t(c)])
        stackItems[size_t(c)]->timePointChanged();
}

void ManagerForm::paletteListChanged()
{
    for (GelkStackItem* item : stackItems)
        if (item)
            item->refreshPalettes();
}

void ManagerForm::paletteAssigned()
{
    if (app == nullptr)
        return;
    const int c = app->currentIndex();
    if (c >= 0 && c < int(stackItems.size()) && stackItems[size_t(c)])
        stackItems[size_t(c)]->refreshPalettes();
}

// The refreshed file type can change the size the row wants, so the row is measured again before
// the table is.
void ManagerForm::depthChanged(int index)
{
    if (index < 0 || index >= int(stackItems.size()) || stackItems[size_t(index)] == nullptr)
        return;
    GelkStackItem* item = stackItems[size_t(index)];
    item->refreshFileType();
    fitRow(index, item);
    fitSize(20);
}

void ManagerForm::currentArrayChanged()
{
    if (app == nullptr || app->arrayCount() == 0)
        return;
    const int c = app->currentIndex();
    // The signal is left on, so this runs makeCurrent for row c. The test for a different row ends
    // the exchange: a call coming back from there finds the row already current.
    if (c >= 0 && c < tblManager->rowCount() && tblManager->currentRow() != c)
        tblManager->setCurrentCell(c, 0);
}

void ManagerForm::contextMenuRequested_(int, int, const QPoint&)
{
    closeStackId->setEnabled(!(app && app->makingMovie));
    contextMenu->popup(QCursor::pos());
}

// Makes the selected row's stack current and brings the view and the scale controls into line with
// it. Does nothing during a movie, or when no stack is current yet.
void ManagerForm::makeCurrent()
{
    const int r = currentRow();
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0 || app->makingMovie || r < 0 ||
        r >= app->arrayCount())
        return;
    app->setCurrentIndex(r);
    VoxelArray* array = app->array(r);
    // The texture target is switched before the render list is rebuilt, and just when the new
    // stack's differs from the view's.
    if (app->currentView && viewcalls::textureTarget(app->currentView) != array->textureTarget())
        viewcalls::setTextureTarget(app->currentView, array->textureTarget());
    emit preserveScaleRatioChanged(array->preserveScale);
    emit scaleChanged(array->scale[0], array->scale[1], array->scale[2]);
    viewcalls::rebuildRenderList(app->currentView, true);
    viewcalls::startRendering(app->currentView);
}

// Lets the user correct the voxel size of the selected row's stack, then recomputes the scale from
// it and announces the result. Cancelling the dialog changes nothing.
void ManagerForm::changeVoxelDimensions()
{
    const int r = currentRow();
    if (app == nullptr || app->arrayCount() == 0 || app->makingMovie || r < 0 || r >= app->arrayCount() ||
        r >= int(stackItems.size()))
        return;
    VoxelArray* array = app->array(r);
    StackAttributes* a = array->attributes.get();
    StackDimensionsForm dialog(this, "Dimensions", true);
    dialog.setDimensions(float(a->dimX), float(a->dimY), float(a->dimZ));
    if (dialog.exec() != QDialog::Accepted)
        return;
    a->dimX = double(dialog.getX());
    a->dimY = double(dialog.getY());
    a->dimZ = double(dialog.getZ());
    // A row without a widget has nothing to refresh, but its stack still gets the new dimensions
    // and scale.
    if (GelkStackItem* item = stackItems[size_t(r)]) {
        item->updateDimensions();
        fitRow(r, item);
    }
    fitSize(20);
    // dimZ is already the spacing of the slices the stack holds.
    scaleFromVoxelSize(a->dimX, a->dimY, a->dimZ, array->scale);
    emit preserveScaleRatioChanged(array->preserveScale);
    emit scaleChanged(array->scale[0], array->scale[1], array->scale[2]);
}

void ManagerForm::closeStack()
{
    // The application's close stops drawing and the workers before the
    // stack goes, and removes the row itself.
    if (app == nullptr || app->arrayCount() == 0 || app->makingMovie)
        return;
    const int r = currentRow();
    // Compared before the close, which can change both the selected row and the current index.
    const bool wasCurrent = r == app->currentIndex();
    qDebug("current %d stacks %d", app->currentIndex(), app->arrayCount());
    app->closeStack(r >= 0 ? r : -1);
    qDebug("after delete current %d stacks %d", app->currentIndex(), app->arrayCount());
    if (wasCurrent)
        emit currentStackClosed();
    qDebug("final current %d stacks %d", app->currentIndex(), app->arrayCount());
}

void ManagerForm::customEvent(QEvent* e)
{
    // Other custom events are ignored. The update goes to the table's current row, whereas
    // timePointChanged takes the application's current index.
    if (e->type() != TimePointAdvancedEvent::Type)
        return;
    const int r = currentRow();
    if (r >= 0 && r < int(stackItems.size()) && stackItems[size_t(r)])
        stackItems[size_t(r)]->timePointChanged();
}

void ManagerForm::showEvent(QShowEvent* e)
{
    // Here and in hideEvent the window's menu action follows the dialog's visibility, however it
    // was shown or hidden.
    MainForm::checkWindowAction("windowStack_ManagerAction", true);
    QDialog::showEvent(e);
}

void ManagerForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowStack_ManagerAction", false);
    QDialog::hideEvent(e);
}
