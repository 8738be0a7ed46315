#pragma once
// What the command line names, sorted as the start-up opens it: a session
// file alone, palette files, numbers and recognised stack files, in order.
// Numbers choose a form: none (whole stacks), three (a slice range, the
// first and last slice in arguments 3 and 4), five (a headerless 8-bit raw
// stack described by arguments 1 to 7). Plain data; the application does the
// loading.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CommandLineFiles
{
public:
    enum Form { Whole, SliceRange, Raw, BadCount };

    // arguments[0] is the program. recognised tells whether an existing file
    // is a stack the image library reads (by default: any reader claims it).
    explicit CommandLineFiles(const QStringList& arguments,
                              std::function<bool(const QString&)> recognised = nullptr);

    QStringList arguments;
    QString session;       // the first argument ending in ".glk"; nothing else counts then
    QStringList maps;      // arguments ending in "map"
    QStringList stacks;    // existing, recognised stack files, as absolute paths
    QStringList unknown;   // arguments that fit no rule
    std::vector<unsigned> numbers;

    Form form() const;

    // Why a name the command line gives opens nothing: it is missing, a
    // folder, empty, unreadable or of no format a reader takes. The text
    // starts with the name (without folder).
    static QString whyNotOpened(const QString& name);
    // The unknown arguments that name files (not options such as "-b" and
    // its value), each with whyNotOpened.
    QStringList refusals() const;
    // Of those, the files named among the stack files as one of them (of
    // their extension, openfailure::memberOf): with one, the stacks' files
    // are refused together, since every other file would take its place.
    QStringList unreadMembers() const;

    // The slice-range form's first and last slice, from arguments 3 and 4.
    // False (with a reason) when they are missing or not a range.
    bool sliceRange(int* first, int* last, QString* error) const;

    // The raw form: arguments 1 (raw file) and 2 (palette), then first slice,
    // last slice, width, height and header length. False (with a reason)
    // when an argument is missing or a number is out of range.
    struct RawRequest {
        QString file;
        QString palette;
        int first = 0, last = 0, width = 0, height = 0, header = 0;
    };
    bool rawRequest(RawRequest* request, QString* error) const;
};
