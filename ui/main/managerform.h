#pragma once
// The stack manager: one row per loaded stack, in the order of the
// application's stack list (row i shows stack i). A chosen row becomes the
// current stack; the context menu edits palettes, corrects the voxel size,
// loads and closes stacks; the render thread's playback events move the
// playing stack's row along.

#include <QDialog>
#include <functional>
#include <vector>

class QEvent;
class QGridLayout;
class QMenu;
class QAction;
class QTableWidget;
class GelkApplication;
class GelkStackItem;

class ManagerForm : public QDialog
{
    Q_OBJECT
public:
    ManagerForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                Qt::WindowFlags fl = Qt::WindowFlags());
    ~ManagerForm() override;

    int rowCount() const;

    QTableWidget* tblManager = nullptr;
    // The row widgets in table order. A stack whose row could not be made
    // keeps its table row, empty, and a null entry here, so that row i
    // still stands for stack i.
    std::vector<GelkStackItem*> stackItems;
    // Makes a row widget; throws std::bad_alloc when there is no memory.
    // Tests put a maker in here that fails on purpose.
    std::function<GelkStackItem*()> makeStackItem;
    GelkApplication* app = nullptr;
    QAction* closeStackId = nullptr;
    QGridLayout* ManagerFormLayout = nullptr;
    QMenu* contextMenu = nullptr;

public slots:
    virtual void addItem(int index);
    virtual void removeItem(int index);
    virtual void timePointChanged();
    virtual void paletteListChanged();
    virtual void paletteAssigned();
    virtual void initTable();
    virtual void contextMenuRequested_(int row, int col, const QPoint& pos);
    virtual void makeCurrent();
    virtual void closeStack();
    virtual void currentArrayChanged();
    virtual void languageChange();
    virtual void changeVoxelDimensions();
    // The row of stack index says the bits its samples really take again
    // (after an operation changed the stack's largest value).
    void depthChanged(int index);

signals:
    void currentStackClosed();
    void scaleChanged(double x, double y, double z);
    void paletteAssignment();
    void paletteStateChanged();
    void timepointChanged();
    void prepMovie();
    void returnMovie();
    void preserveScaleRatioChanged(bool on);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void customEvent(QEvent* e) override;

private:
    void init();
    // Makes the row for stack index and puts it into table row index, which
    // exists; throws std::bad_alloc, with the table row left empty, when it
    // cannot be made.
    GelkStackItem* makeRow(int index);
    // Sizes table row index (and the column) to the row widget in it.
    void fitRow(int index, GelkStackItem* item);
    // An empty table row standing for a stack whose row could not be made.
    void keepEmptyRow(int index);
    void fitSize(int margin);
    int currentRow() const;
};
