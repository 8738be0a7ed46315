/*
 * Puts questions to the user through Qt's message boxes and its file, colour and text dialogs, or
 * to a script that answers in the user's place. Each question finds its parent with shownParent(),
 * fills a Request and hands it to scriptedAnswer(); a real dialog runs only when that returns
 * false. The one piece of state the calls share is the pointer behind current(), which a Script
 * sets while it lives. A scripted button of -1 stands for Escape, and boxOf() and ask() each turn
 * it into their own escape result.
 */
#include "app/prompter.h"
#include "app/dialogplacement.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

// Returns a reference, so that Script can assign through it. Being local to the function, the
// pointer is set up before its first use, whichever caller comes first. Nothing locks it.
Prompter::Script*& Prompter::current()
{
    static Script* script = nullptr;
    return script;
}

Prompter::Script::Script() : previous(Prompter::current())
{
    Prompter::current() = this;
}

// Scripts have to end in the reverse order of their making, as scoped objects do: were A, made
// before B, to end first, B's end would make the dead A current again.
Prompter::Script::~Script()
{
    Prompter::current() = previous;
}

QStringList Prompter::Script::captions() const
{
    QStringList list;
    for (const Request& r : requests)
        list << r.caption;
    return list;
}

bool Prompter::scripted()
{
    return current() != nullptr;
}

bool Prompter::scriptedAnswer(const Request& request, Answer* answer)
{
    Script* script = current();
    if (script == nullptr)
        return false;
    script->requests << request;
    // Relies on the order of Kind: the four message box kinds stand first, up to Critical. The
    // kept box gets no buttons, as a Request does not hold the standard ones.
    if (script->keepsBoxes && request.kind <= Critical)
        script->shownBoxes.push_back(box(request, QMessageBox::NoButton));
    if (!script->answers.isEmpty()) {
        *answer = script->answers.takeFirst();
    } else {
        // Escape: no button, no name, a cancelled text.
        *answer = Answer();
        // A default Answer has button 0 and accepted true, which ask() would take as its first
        // button and text() as an accepted empty line.
        answer->button = -1;
        answer->accepted = false;
    }
    return true;
}

// A box or dialog opens centred over its parent's window. A parent that is
// not shown (a dialog asking before it opens) or no parent would leave it in
// the screen's corner: the nearest shown window in the parent's line stands
// in, else the active window, else the shown main window.
QWidget* Prompter::shownParent(QWidget* parent)
{
    for (QWidget* w = parent; w != nullptr; w = w->parentWidget())
        if (w->isVisible())
            return w;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    // Nothing is shown yet: the caller's parent, null included, goes through unchanged.
    return parent;
}

void Prompter::plain(QWidget* widget)
{
    if (widget == nullptr)
        return;
    if (auto* box = qobject_cast<QMessageBox*>(widget))
        box->setTextFormat(Qt::PlainText);
    // findChildren() leaves out the widget itself, so a label passed in is set here.
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setTextFormat(Qt::PlainText);
    // A dialog's own labels (a progress dialog's text) show theirs as they are too.
    for (QLabel* label : widget->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

static QMessageBox::Icon iconOf(Prompter::Kind kind)
{
    switch (kind) {
    case Prompter::Information: return QMessageBox::Information;
    case Prompter::Question: return QMessageBox::Question;
    case Prompter::Critical: return QMessageBox::Critical;
    default: return QMessageBox::Warning;
    }
}

// Builds the box without opening it, since ask() still adds buttons, informationBeside() places it
// and a script only keeps it.
std::unique_ptr<QMessageBox> Prompter::box(const Request& r, QMessageBox::StandardButtons buttons)
{
    // The box opens over the window the request names, not over a hidden
    // parent (which Qt would centre it on, at the screen's corner). Its text
    // names files and quotes their reasons: it is shown as it is.
    auto box = std::make_unique<QMessageBox>(iconOf(r.kind), r.caption, r.text, buttons, r.parent);
    plain(box.get());
    return box;
}

static int standardBox(const Prompter::Request& r, QMessageBox::StandardButtons buttons,
                       QMessageBox::StandardButton defaultButton)
{
    const std::unique_ptr<QMessageBox> box = Prompter::box(r, buttons);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    // A box that ends with -1 counts as Cancel, even where Cancel was not offered. Otherwise the
    // clicked button is turned back into its StandardButton value.
    if (box->exec() == -1)
        return QMessageBox::Cancel;
    return box->standardButton(box->clickedButton());
}

// The answer to Escape among standard buttons: Cancel, No, Abort, else the
// only button, else the default one.
static int escapeOf(QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // The order of this list is the order of preference: Yes and No give No, Save, Discard and
    // Cancel give Cancel, Ok alone gives Ok. Retry and Ignore hold none of the four and give
    // defaultButton, which may be NoButton.
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Ok})
        if (buttons & b)
            return b;
    return defaultButton;
}

// The request of a message box, as a script sees it.
static Prompter::Request messageRequest(Prompter::Kind kind, QWidget* parent, const QString& caption,
                                        const QString& text)
{
    parent = Prompter::shownParent(parent);
    Prompter::Request r;
    r.kind = kind;
    r.parent = parent;
    r.caption = Prompter::shown(caption, Prompter::TitleLength, 1);
    r.text = Prompter::shown(text);
    return r;
}

// The way shared by the four standard-button methods. scriptedAnswer() is private to Prompter, out
// of reach of a free function, so the members pass its address as answered.
static int boxOf(Prompter::Kind kind, QWidget* parent, const QString& caption, const QString& text,
                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                 bool (*answered)(const Prompter::Request&, Prompter::Answer*))
{
    const Prompter::Request r = messageRequest(kind, parent, caption, text);
    Prompter::Answer a;
    if (answered(r, &a))
        return a.button == -1 ? escapeOf(buttons, defaultButton) : a.button;
    return standardBox(r, buttons, defaultButton);
}

int Prompter::warning(QWidget* parent, const QString& caption, const QString& text,
                      QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return boxOf(Warning, parent, caption, text, buttons, defaultButton, &scriptedAnswer);
}

int Prompter::information(QWidget* parent, const QString& caption, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return boxOf(Information, parent, caption, text, buttons, defaultButton, &scriptedAnswer);
}

int Prompter::informationBeside(QWidget* parent, const QString& caption, const QString& text,
                                const QRect& keepClear)
{
    const Request r = messageRequest(Information, parent, caption, text);
    Answer a;
    if (scriptedAnswer(r, &a))
        return QMessageBox::Ok;
    const std::unique_ptr<QMessageBox> shown = box(r, QMessageBox::Ok);
    QMessageBox& box = *shown;
    // Works from the caller's own parent, not the one shownParent() found; without one the box
    // stays where Qt puts it.
    auto place = [&] {
        if (parent == nullptr)
            return;
        const QWidget* window = parent->window();
        box.move(DialogPlacement::besideUncovered(window->frameGeometry(), window->geometry(),
                                                  DialogPlacement::laidOutSize(&box), DialogPlacement::desktopSize(),
                                                  3, keepClear));
    };
    // Placed before it is shown as well, so that it does not first appear over the window and then
    // jump.
    place();
    // A message box settles on its size only when shown.
    box.show();
    place();
    // show() returns at once; exec() waits for the answer, and without it the box would be
    // destroyed on return.
    box.exec();
    return QMessageBox::Ok;
}

int Prompter::question(QWidget* parent, const QString& caption, const QString& text,
                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return boxOf(Question, parent, caption, text, buttons, defaultButton, &scriptedAnswer);
}

int Prompter::critical(QWidget* parent, const QString& caption, const QString& text,
                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return boxOf(Critical, parent, caption, text, buttons, defaultButton, &scriptedAnswer);
}

int Prompter::ask(Kind kind, QWidget* parent, const QString& caption, const QString& text,
                  const QStringList& buttonTexts, int defaultButton, int escapeButton)
{
    Request r = messageRequest(kind, parent, caption, text);
    r.buttons = buttonTexts;
    Answer a;
    if (scriptedAnswer(r, &a))
        return a.button == -1 ? escapeButton : a.button;

    const std::unique_ptr<QMessageBox> shown = Prompter::box(r, QMessageBox::NoButton);
    QMessageBox& box = *shown;
    QList<QPushButton*> buttons;
    // Qt lays buttons out by role, so one role for all keeps different roles from reordering them.
    // buttons holds each at its index in buttonTexts.
    for (const QString& t : buttonTexts)
        buttons << box.addButton(t, QMessageBox::ActionRole);
    if (defaultButton >= 0 && defaultButton < buttons.size())
        box.setDefaultButton(buttons[defaultButton]);
    // With escapeButton -1 no escape button is set and Qt decides what Escape does.
    if (escapeButton >= 0 && escapeButton < buttons.size())
        box.setEscapeButton(buttons[escapeButton]);
    box.exec();
    // Only the address is compared. With the texts "Keep" and "Drop", a click on "Drop" gives 1;
    // no clicked button, or one not in the list, gives -1 and so escapeButton.
    const int chosen = buttons.indexOf(static_cast<QPushButton*>(box.clickedButton()));
    return chosen >= 0 ? chosen : escapeButton;
}

// Unlike messageRequest() it takes the parent as given: callers resolve it first because the
// dialog needs it as well. Only the caption is cut.
static Prompter::Request fileRequest(Prompter::Kind kind, QWidget* parent, const QString& caption,
                                     const QString& directory, const QString& filter)
{
    Prompter::Request r;
    r.kind = kind;
    r.parent = parent;
    r.caption = Prompter::shown(caption, Prompter::TitleLength, 1);
    r.directory = directory;
    r.filter = filter;
    return r;
}

QString Prompter::openFileName(QWidget* parent, const QString& caption, const QString& directory,
                               const QString& filter, const QString& name)
{
    parent = shownParent(parent);
    Answer a;
    Request request = fileRequest(OpenFile, parent, caption, directory, filter);
    request.name = name;
    if (scriptedAnswer(request, &a))
        return a.text;
    // Qt's static function gives no access to its dialog, so an object name needs a dialog made
    // here.
    if (name.isEmpty())
        return QFileDialog::getOpenFileName(parent, request.caption, directory, filter);
    QFileDialog dialog(parent, request.caption, directory, filter);
    dialog.setObjectName(name);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QStringList Prompter::openFileNames(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter)
{
    parent = shownParent(parent);
    Answer a;
    const Request request = fileRequest(OpenFiles, parent, caption, directory, filter);
    // A script may answer with one name in text: it becomes a list of one. After Escape both are
    // empty, and so is the list.
    if (scriptedAnswer(request, &a))
        return a.texts.isEmpty() && !a.text.isEmpty() ? QStringList{a.text} : a.texts;
    return QFileDialog::getOpenFileNames(parent, request.caption, directory, filter);
}

QString Prompter::saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                               const QString& filter, bool confirmOverwrite)
{
    parent = shownParent(parent);
    Answer a;
    Request request = fileRequest(SaveFile, parent, caption, directory, filter);
    request.confirmsOverwrite = confirmOverwrite;
    if (scriptedAnswer(request, &a))
        return a.text;
    return QFileDialog::getSaveFileName(parent, request.caption, directory, filter, nullptr,
                                        confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
}

QString Prompter::directory(QWidget* parent, const QString& caption, const QString& directory)
{
    parent = shownParent(parent);
    Answer a;
    const Request request = fileRequest(Directory, parent, caption, directory, QString());
    if (scriptedAnswer(request, &a))
        return a.text;
    return QFileDialog::getExistingDirectory(parent, request.caption, directory);
}

QColor Prompter::color(QWidget* parent, const QString& name, const QColor& initial)
{
    parent = shownParent(parent);
    Request r;
    r.kind = Color;
    r.parent = parent;
    r.caption = name;
    // name() leaves out alpha: an opaque and a half-clear red are both recorded as "#ff0000".
    r.text = initial.name();
    Answer a;
    if (scriptedAnswer(r, &a))
        return a.text.isEmpty() ? QColor() : QColor(a.text);
    return QColorDialog::getColor(initial, parent, name);
}

QString Prompter::text(QWidget* parent, const QString& caption, const QString& label, const QString& defaultText,
                       bool* ok)
{
    parent = shownParent(parent);
    Request r;
    r.kind = Text;
    r.parent = parent;
    r.caption = shown(caption, TitleLength, 1);
    r.text = shown(label);
    r.directory = defaultText;
    Answer a;
    if (scriptedAnswer(r, &a)) {
        if (ok)
            *ok = a.accepted;
        // An accepted empty line and a cancel both return an empty string; only *ok tells them
        // apart.
        return a.accepted ? a.text : QString();
    }
    return QInputDialog::getText(parent, r.caption, r.text, QLineEdit::Normal, defaultText, ok);
}
