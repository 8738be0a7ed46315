/*
 * Lays out the stack merger and keeps its grid projection and two tables in step with the
 * application. Showing the dialog derives bounds from the X and Y spin boxes, hands them to the
 * current view and refills both tables; hiding it hands over the normal bounds. In between,
 * addStack and removeStack change single rows, using the stack's index as the row number. The
 * application pointer is fetched in the constructor's last step; without it no projection is set
 * and no stack row is filled.
 */
#include "ui/main/mergeform.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "render/view/gelkwidget.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPushButton* toggleButton(QWidget* parent, const char* name, bool on)
{
    auto* b = named(new QPushButton(parent), name);
    b->setCheckable(true);
    b->setChecked(on);
    return b;
}

// Two checkable buttons side by side in the group box, the first one on and
// only one on at a time; owner keeps the button group.
QButtonGroup* addChoicePair(QGroupBox* box, QPushButton*& first, const char* firstName, QPushButton*& second,
                            const char* secondName, QObject* owner)
{
    auto* row = new QHBoxLayout(box);
    first = toggleButton(box, firstName, true);
    second = toggleButton(box, secondName, false);
    row->addWidget(first);
    row->addWidget(second);
    // A button group is no widget and never enters the layout, so its QObject parent, owner, is
    // what deletes it.
    auto* group = new QButtonGroup(owner);
    // Clicking the checked button of an exclusive group leaves it checked, so the pair cannot end
    // up with neither on.
    group->setExclusive(true);
    group->addButton(first);
    group->addButton(second);
    return group;
}

// %g keeps six significant digits and drops trailing zeros: 2.0 reads "2", 0.25 reads "0.25".
QString positionText(float v)
{
    return QString::asprintf("%g", double(v));
}

// The same values as gridBounds(1, 1, ...), so a 1 by 1 grid looks like the normal view.
const double kNormalBounds[6] = {-1.0, 1.0, -1.0, 1.0, -2.0, 2.0};

} // namespace

MergeForm::MergeForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MergeForm"));
    setModal(modal);
    build();
    // The texts must be set before the size hint is taken below, or the dialog could open too
    // small for them.
    languageChange();
    resize(QSize(465, 264).expandedTo(minimumSizeHint()));
    // The slot takes no argument: the new value is dropped and resizeGrid reads both boxes afresh.
    connect(spnX, QOverload<int>::of(&QSpinBox::valueChanged), this, &MergeForm::resizeGrid);
    connect(spnY, QOverload<int>::of(&QSpinBox::valueChanged), this, &MergeForm::resizeGrid);
    init();
}

void MergeForm::build()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    groupBox5 = named(new QGroupBox(this), "groupBox5");
    auto* g = new QGridLayout(groupBox5);
    spnX = spinBox(groupBox5, "spnX", 1, 20, 3);
    spnY = spinBox(groupBox5, "spnY", 1, 20, 3);
    chkShowGrid = named(new QCheckBox(groupBox5), "chkShowGrid");
    btnColor = named(new QToolButton(groupBox5), "btnColor");
    textLabel3 = addLabelled(g, 0, 0, "textLabel3", spnX);
    textLabel4 = addLabelled(g, 0, 2, "textLabel4", spnY);
    g->addWidget(chkShowGrid, 1, 0, 1, 2);
    g->addWidget(btnColor, 1, 2, 1, 2);
    left->addWidget(groupBox5);

    buttonGroup4 = named(new QGroupBox(this), "buttonGroup4");
    m_positionGroup = addChoicePair(buttonGroup4, pushButton17, "pushButton17", pushButton18, "pushButton18", this);
    left->addWidget(buttonGroup4);

    buttonGroup3 = named(new QGroupBox(this), "buttonGroup3");
    m_coarseGroup = addChoicePair(buttonGroup3, pushButton15, "pushButton15", pushButton16, "pushButton16", this);
    left->addWidget(buttonGroup3);

    pushButton21 = named(new QPushButton(this), "pushButton21");
    pushButton20 = named(new QPushButton(this), "pushButton20");
    left->addWidget(pushButton21);
    left->addWidget(pushButton20);
    grid->addLayout(left, 0, 0);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    tblStacks = named(new QTableWidget(3, 4, this), "tblStacks");
    tblStacks->setSelectionMode(QAbstractItemView::NoSelection);
    tblStacks->setMinimumHeight(150);
    tblChannels = named(new QTableWidget(3, 2, this), "tblChannels");
    tblChannels->setSelectionMode(QAbstractItemView::NoSelection);
    // Labels for the rows the tables start with; updateStackList sets the row counts and labels
    // anew.
    for (int i = 0; i < 3; ++i) {
        tblStacks->setVerticalHeaderItem(i, new QTableWidgetItem(QStringLiteral("Stack %1").arg(i + 1)));
        tblChannels->setVerticalHeaderItem(i, new QTableWidgetItem(QStringLiteral("Channel %1").arg(i + 1)));
    }
    right->addWidget(tblStacks);
    right->addWidget(tblChannels);
    grid->addLayout(right, 0, 1);
}

void MergeForm::init()
{
    app = application();
    QPixmap swatch(20, 10);
    // The swatch takes the view's grid colour as it is at construction, or red when there is no
    // view yet.
    swatch.fill(app && app->currentView ? app->currentView->gridColor.get() : QColor(Qt::red));
    btnColor->setIcon(QIcon(swatch));
    btnColor->setIconSize(swatch.size());
    // The position columns are read-only and keep their width.
    for (int c = 0; c < 3; ++c)
        tblStacks->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
}

void MergeForm::languageChange()
{
    setWindowTitle(tr("Stack Merger"));
    groupBox5->setTitle(tr("Grid"));
    textLabel3->setText(tr("X"));
    textLabel4->setText(tr("Y"));
    chkShowGrid->setText(tr("Grid Shown"));
    btnColor->setText(QString());
    buttonGroup4->setTitle(QString());
    buttonGroup3->setTitle(QString());
    pushButton17->setText(tr("Position"));
    pushButton18->setText(tr("Preview"));
    pushButton15->setText(tr("Coarse"));
    pushButton16->setText(tr("Fine"));
    pushButton21->setText(tr("Add Stack"));
    pushButton20->setText(tr("Merge"));
    // The order must match the cells: columns 0 to 2 hold mergePosition[0] to [2] and column 3 the
    // check box; below, column 0 holds the state and column 1 the palette.
    tblStacks->setHorizontalHeaderLabels({tr("X"), tr("Y"), tr("Z"), tr("Include")});
    tblChannels->setHorizontalHeaderLabels({tr("status"), tr("palette")});
}

// For 3 by 2 the bounds are -3, 3, -2, 2: six units across instead of the normal two, so the stack
// takes a third of the width and half of the height. x and y must not be 0, which would make
// opposite bounds equal.
void MergeForm::gridBounds(int x, int y, double bounds[6])
{
    bounds[0] = -x;
    bounds[1] = x;
    bounds[2] = -y;
    bounds[3] = y;
    bounds[4] = -2.0;
    bounds[5] = 2.0;
}

void MergeForm::setProjection(const double b[6])
{
    // Without a view the bounds are dropped, not kept for later; the next showing or spin box
    // change sends them again.
    if (app && app->currentView)
        app->currentView->setProjection(b[0], b[1], b[2], b[3], b[4], b[5]);
}

void MergeForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowMergerAction", true);
    // Needed at each showing because hideEvent put the normal projection back; the spin boxes
    // still hold the last X and Y.
    resizeGrid();
    updateStackList();
    QDialog::showEvent(e);
}

void MergeForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowMergerAction", false);
    setProjection(kNormalBounds);
    QDialog::hideEvent(e);
}

void MergeForm::resizeGrid()
{
    double bounds[6];
    gridBounds(spnX->value(), spnY->value(), bounds);
    setProjection(bounds);
}

void MergeForm::fillStackRow(int row, const VoxelArray* array)
{
    for (int c = 0; c < 3; ++c) {
        auto* item = new QTableWidgetItem(positionText(array->mergePosition[c]));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // The table owns the item and deletes the one it replaces, so a row can be filled
        // repeatedly.
        tblStacks->setItem(row, c, item);
    }
    // A refill replaces the check box as well, so showing the dialog again clears the Include
    // ticks.
    auto* include = new QCheckBox(tblStacks);
    include->setChecked(false);
    tblStacks->setCellWidget(row, 3, include);
    tblStacks->setVerticalHeaderItem(row, new QTableWidgetItem(QStringLiteral("Stack %1").arg(row)));
}

void MergeForm::addStack(int index)
{
    // The application passes the index of the stack it has just appended.
    if (app == nullptr || index < 0 || index >= app->arrayCount() || index > tblStacks->rowCount())
        return;
    // An index equal to the row count appends a row, the usual case for a stack just appended.
    tblStacks->insertRow(index);
    fillStackRow(index, app->array(index));
    // Rows after the new one keep their numbers as labels.
}

void MergeForm::removeStack(int index)
{
    if (index < 0 || index >= tblStacks->rowCount())
        return;
    // The rows below move up by one, as the stacks after the removed one do in the application's
    // list.
    tblStacks->removeRow(index);
}

void MergeForm::updateStackList()
{
    if (app == nullptr)
        return;
    const int count = app->arrayCount();
    // Surplus rows go with their contents: with five rows and two stacks, rows 2 to 4 are deleted.
    tblStacks->setRowCount(count);
    for (int i = 0; i < count; ++i)
        fillStackRow(i, app->array(i));
    // Fixed columns cannot be dragged by the user but still accept widths set from code, so they
    // are fitted here, once the rows are filled.
    for (int c = 0; c < 4; ++c)
        tblStacks->resizeColumnToContents(c);

    const VoxelArray* current = app->currentArray();
    // With no current stack the channel table is emptied, so it does not go on showing the
    // channels of an earlier one.
    if (count == 0 || app->currentIndex() < 0 || current == nullptr) {
        tblChannels->setRowCount(0);
        return;
    }
    const int channels = current->numberOfChannels();
    tblChannels->setRowCount(channels);
    const QStringList names = app->paletteNames();
    const QStringList states = QStringLiteral("On\tOff").split(QLatin1Char('\t'));
    for (int c = 0; c < channels; ++c) {
        const Channel& channel = current->channels[size_t(c)];
        tblChannels->setVerticalHeaderItem(c, new QTableWidgetItem(QStringLiteral("Channel %1").arg(c)));
        auto* palette = new QComboBox(tblChannels);
        palette->setEditable(false);
        palette->addItems(names);
        // An index outside the list falls back to the first palette: with five names, 7 or -1
        // selects entry 0.
        palette->setCurrentIndex(channel.palette >= 0 && channel.palette < names.size() ? channel.palette : 0);
        qDebug("setting palette %d to %d", c, channel.palette);
        tblChannels->setCellWidget(c, 1, palette);
        auto* state = new QComboBox(tblChannels);
        state->setEditable(false);
        state->addItems(states);
        // The index follows the order in states, "On" at 0 and "Off" at 1; a state other than Off
        // shows as "On".
        state->setCurrentIndex(channel.state == Off ? 1 : 0);
        tblChannels->setCellWidget(c, 0, state);
    }
    tblChannels->resizeColumnToContents(0);
}
