#pragma once
// What a drop on the main window opens: a session alone, else every palette
// one by one and the recognised stack files as one new stack. Plain logic,
// tested without a window.

#include <QString>
#include <QStringList>
#include <vector>

class QMimeData;

class DroppedFiles
{
public:
    // The local paths a drop carries: its URLs, or, for a drag of text only,
    // the text's lines taken as file URLs or paths.
    static QStringList localPaths(const QMimeData* data);
    // The lines of a text drop as local paths: a trailing carriage return is
    // removed only where there is one, "file://" URLs become local paths.
    static QStringList pathsFromText(const QString& text);

    // Sorts the names into what the drop opens. Every name counts: a
    // folder stands for its entries (numberedset), a file for itself.
    void sort(QStringList names);

    QString session;              // opened alone when not empty
    QStringList palettes;         // loaded one by one
    std::vector<QStringList> stackFiles; // the new stack's file lists (empty: none)
    int channels = 0;
    int timePoints = 0;
    // Why each file that a reader took and then refused, or that is gone or
    // cannot be read, is left out, in the words the command line uses
    // ("Could not read f.oif:" and the reasons, "Cannot find /data/f.tif").
    // A file of the stack's kind (its extension) that opens nothing is not
    // left out: among time points it keeps its place, for the load to name
    // it and end the time points before it; Bio-Rad files that open as the
    // channels of one stack open none without it, and it is named here.
    // Other files that no reader takes are left out without a word, unless
    // nothing dropped opens: then each name dropped is said.
    QStringList refused;
    // The files of the stack's kind in a dropped folder that are not of its
    // set (other families, files of no family): the load names them.
    QStringList leftOut;
    // With a session: the files the drop would have opened without it
    // (palettes, stack files, other sessions), which it leaves out, in the
    // order dropped.
    QStringList besideSession;
    // "set.glk is a session and opens alone: left out 6 files beside it:
    // ..."; empty when the drop leaves nothing out beside its session.
    QString sessionNote() const;
    // What a dropped folder's set varies in, when more than one number
    // (numberedset::varyingNote): the load says it.
    QString varyingNote;
};
