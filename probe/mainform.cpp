/*
 * Builds the probe window by hand and joins it to the search in allocprobe. A button press runs
 * doit, which hands findLargest two callbacks: one tries an allocation of the selected type, the
 * other writes a count into the result label. The combo box index links the two, since it picks
 * the row of kTypes that gives both the byte size and the plural name.
 */
#include "probe/mainform.h"
#include "probe/allocprobe.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace pellory {

namespace {

struct ElementType {
    const char* item;
    const char* plural;
    quint64 size;
};

// Combo items in order, with their sizes on this platform ("long" is 8 bytes
// on 64-bit Linux, 4 on 32-bit systems).
const ElementType kTypes[] = {
    {"byte", "bytes", 1},
    {"short", "shorts", 2},
    {"int", "ints", 4},
    {"long", "longs", sizeof(long)},
    {"Q_UINT64", "Q_UINT64s", 8},
    {"float", "floats", 4},
    {"double", "doubles", 8},
};
// Taken from the table itself, so a new row widens the range checks below without another edit.
constexpr int kTypeCount = int(sizeof(kTypes) / sizeof(kTypes[0]));

} // namespace

mainForm::mainForm(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QMainWindow(parent, fl)
{
    setObjectName(QLatin1String(name ? name : "mainForm"));
    init();
}

mainForm::~mainForm() = default;

void mainForm::init()
{
    setCentralWidget(new QWidget(this));
    mainFormLayout = new QGridLayout(centralWidget());
    mainFormLayout->setObjectName(QStringLiteral("mainFormLayout"));
    mainFormLayout->setContentsMargins(11, 11, 11, 11);
    mainFormLayout->setSpacing(6);

    textLabel1 = new QLabel(centralWidget());
    textLabel1->setObjectName(QStringLiteral("textLabel1"));
    mainFormLayout->addWidget(textLabel1, 0, 0);

    cboType = new QComboBox(centralWidget());
    cboType->setObjectName(QStringLiteral("cboType"));
    cboType->setEditable(false);
    mainFormLayout->addWidget(cboType, 0, 1);

    lblResult = new QLabel(centralWidget());
    lblResult->setObjectName(QStringLiteral("lblResult"));
    mainFormLayout->addWidget(lblResult, 1, 0, 1, 2);

    pushButton1 = new QPushButton(centralWidget());
    pushButton1->setObjectName(QStringLiteral("pushButton1"));
    QFont f = pushButton1->font();
    f.setPointSize(12);
    f.setWeight(75);
    pushButton1->setFont(f);
    mainFormLayout->addWidget(pushButton1, 2, 0, 1, 2);

    // Needs the widgets made above, and comes before resize so that the minimum size counts their
    // texts. Under the constructor this call runs mainForm's own version, even when a subclass
    // overrides it.
    languageChange();
    resize(QSize(211, 144).expandedTo(minimumSizeHint()));

    connect(pushButton1, &QPushButton::clicked, this, &mainForm::doit);
}

void mainForm::languageChange()
{
    setWindowTitle(tr("Pellory"));
    textLabel1->setText(tr("Type"));
    // Emptied first, or a second call would append the items again: the second "byte" would get
    // index 7, which elementSize takes as out of range.
    cboType->clear();
    for (const ElementType& t : kTypes)
        cboType->addItem(QLatin1String(t.item));
    lblResult->setText(tr("<p align=\"center\">Max Allocation 0 bytes</p>"));
    pushButton1->setText(tr("Do it!"));
}

quint64 mainForm::elementSize(int index)
{
    // An index outside the table, such as the -1 of a combo box with no selection, counts as one
    // byte per element. pluralName falls back to the same first row, so size and name still agree.
    return index >= 0 && index < kTypeCount ? kTypes[index].size : 1;
}

QString mainForm::pluralName(int index)
{
    return QLatin1String(index >= 0 && index < kTypeCount ? kTypes[index].plural : kTypes[0].plural);
}

bool mainForm::tryAlloc(Q_UINT64 count)
{
    return allocprobe::tryAllocate(count, elementSize(cboType->currentIndex()));
}

void mainForm::showResult(const Q_UINT64 count)
{
    lblResult->setText(QStringLiteral("Max Allocation %1 %2")
                           .arg(count)
                           .arg(pluralName(cboType->currentIndex())));
    // The search keeps the event loop from running, so without this the first answer would not be
    // painted before the final one replaces it.
    QApplication::processEvents();
}

void mainForm::doit()
{
    allocprobe::findLargest([this](quint64 n) { return tryAlloc(n); },
                            [this](quint64 n) { showResult(n); });
}

} // namespace pellory
