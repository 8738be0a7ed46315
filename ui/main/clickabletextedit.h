#pragma once
// A rich-text box that reports a click: paragraph and the character
// boundary nearest the mouse within that paragraph.

#include <QTextEdit>

class ClickableTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit ClickableTextEdit(QWidget* parent = nullptr) : QTextEdit(parent) {}

signals:
    void clicked(int paragraph, int position);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};
