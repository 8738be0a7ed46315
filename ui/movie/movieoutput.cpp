/*
 * Writes single movie frames, asks before existing files are replaced, and keeps the record from
 * which the closing box of a saved movie is made. Before a movie, confirmOverwrite() looks for
 * files under the planned names. Frames then go to the open AVI writer or, for the formats with a
 * file per frame, through the application's grabbedImage. MovieReport gathers failures, notes and
 * frame numbers between begin() and end(); end() first renames the frame files to close gaps in
 * their numbering and then shows the text.
 */
#include "ui/movie/movieoutput.h"

#include "app/gelkapp.h"
#include "app/prompter.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/movieframes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// On return error holds the message, or an empty string on success, so a text left from before
// does not survive.
bool MovieOutput::writeFrame(AviWriter* avi, const QImage& image, const QString& name, int format, int frame,
                             bool append, QString* error)
{
    QString message;
    bool ok = false;
    if (format == MovieFrames::Avi) {
        if (avi == nullptr || !avi->isOpen()) {
            message = "The file " + name + " cannot be written to.";
        } else {
            // A picture of another size is logged and handed to the writer all the same.
            if (image.width() != avi->width || image.height() != avi->height)
                qWarning("The frame is %d x %d pixels, the movie %d x %d.", image.width(), image.height(),
                         avi->width, avi->height);
            ok = append ? avi->writeFrame(image) : avi->addFrame(image, frame);
            if (!ok)
                message = "The file " + name + " cannot be written to.\n" + avi->errorString();
        }
    } else {
        const QString file = MovieFrames::frameFileName(name.trimmed(), frame, format);
        GelkApplication* app = application();
        if (app != nullptr) {
            // The savers write grabbedImage and empty it.
            app->grabbedImage = image;
            switch (format) {
            case MovieFrames::Png: ok = app->savePng(file, 72); break;
            case MovieFrames::Raw: ok = app->saveRaw(file); break;
            case MovieFrames::Tiff: ok = app->saveTiff(file, 72); break;
            // Another format writes nothing, so ok stays false and the picture is not left behind
            // in app.
            default: app->grabbedImage = QImage(); break;
            }
        }
        if (!ok)
            message = "The file " + file + " cannot be written to.";
    }
    if (error)
        *error = message;
    return ok;
}

// Returns the first of the planned names, in the order of frames, that is in the folder. The
// folder is read once into a set rather than asked per frame. With count the search ends at the
// second hit, so count is 0, 1 or 2, and 2 means several; without it the first hit ends it.
QString MovieOutput::firstExisting(const QString& name, int format, const std::vector<int>& frames, int* count)
{
    const QFileInfo info(name);
    const QStringList present = QDir(info.absolutePath()).entryList(QDir::Files);
    const QSet<QString> names(present.begin(), present.end());
    QString first;
    int found = 0;
    for (int frame : frames) {
        const QString numbered = MovieFrames::frameFileName(name, frame, format);
        if (!names.contains(QFileInfo(numbered).fileName()))
            continue;
        if (first.isEmpty())
            first = numbered;
        ++found;
        if (count == nullptr || found > 1)
            break;
    }
    if (count)
        *count = found;
    return first;
}

QString MovieOutput::overwriteText(const QString& first, int existing)
{
    if (existing == 1)
        return "The file " + first + " already exists. Overwrite?";
    return "The files " + first + "...  already exist. Overwrite?";
}

bool MovieOutput::askOverwrite(QWidget* parent, const QString& first, int existing)
{
    const QStringList buttons{QCoreApplication::translate("MovieOutput", "Yes"),
                              QCoreApplication::translate("MovieOutput", "No")};
    // Yes is button 0, so another answer counts as a refusal.
    return Prompter::ask(Prompter::Warning, parent, QCoreApplication::translate("MovieOutput", "File Exists"),
                         overwriteText(first, existing), buttons, 0, 1)
           == 0;
}

bool MovieOutput::confirmOverwrite(QWidget* parent, const QString& name, int format,
                                   const std::function<std::vector<int>()>& frames)
{
    if (format != MovieFrames::Png && format != MovieFrames::Raw && format != MovieFrames::Tiff) {
        // The movie replaces the file once it is complete; until then the
        // file stays, also when the movie fails or is cancelled.
        return !QFile::exists(name) || askOverwrite(parent, name, 1);
    }
    // Without a frames function no names are looked up and the answer is true.
    int existing = 0;
    const QString first = firstExisting(name, format, frames ? frames() : std::vector<int>(), &existing);
    return first.isEmpty() || askOverwrite(parent, first, existing);
}

// Renumbers the frame files so that they run from 0 without gaps: with 0, 1, 4 and 5 written, 4
// becomes 2 and 5 becomes 3. This relies on ascending numbers without duplicates. A failed rename
// ends it, and files moved before keep their new names.
bool MovieReport::closeGaps(const QString& name, int format, const std::vector<int>& written, QString* error)
{
    if (format != MovieFrames::Png && format != MovieFrames::Raw && format != MovieFrames::Tiff)
        return true;
    std::vector<int> frames = written;
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    // Each file moves down to its place or stays: the place is free, as the
    // files before it have moved to theirs already.
    for (size_t place = 0; place < frames.size(); ++place) {
        if (frames[place] == int(place))
            continue;
        const QString from = MovieFrames::frameFileName(name, frames[place], format);
        const QString to = MovieFrames::frameFileName(name, int(place), format);
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            // errno is copied at once, since later library calls may change it.
            const int code = errno;
            if (error)
                *error = QStringLiteral("The frame file %1 could not be renamed to %2, its place in the movie: %3")
                             .arg(from, to, QString::fromLocal8Bit(std::strerror(code)));
            return false;
        }
    }
    return true;
}

void MovieReport::begin(const QString& name, int format, int planned)
{
    *this = MovieReport();
    m_name = name;
    m_format = format;
    m_planned = planned;
}

// Every failure is logged, but the first one supplies the caption and text; false says that one
// was there already.
bool MovieReport::fail(const QString& caption, const QString& text)
{
    qWarning("%s", qPrintable(text));
    if (failed())
        return false;
    m_caption = caption;
    m_text = text;
    return true;
}

void MovieReport::frameWritten(int frame)
{
    ++m_written;
    m_frames.push_back(frame);
}

// The gaps are closed before the box is made, because holds() names the files as 0 to written - 1.
// If that fails, the close error takes the place of its sentence.
void MovieReport::end(QWidget* parent)
{
    QString error;
    if (!closeGaps(m_name, m_format, m_frames, &error))
        closeFailed(error);
    m_frames.clear();
    m_frames.shrink_to_fit();
    show(parent);
}

void MovieReport::note(const QString& text)
{
    if (!text.isEmpty() && !m_notes.contains(text))
        m_notes << text;
}

void MovieReport::closeFailed(const QString& text)
{
    qWarning("%s", qPrintable(text));
    m_closeError = text;
}

// Says what is on disk after an incomplete movie: with 12 of 20 frames written, the files named
// are those of 0 and 11. For an AVI with nothing written, a file under that name is the earlier
// one.
QString MovieReport::holds(const QString& name, int format, int written, int planned)
{
    if (format == MovieFrames::Avi) {
        if (written > 0)
            return QStringLiteral("The movie %1 holds %2 of its %3 frames.")
                .arg(name, QString::number(written), QString::number(planned));
        return QFileInfo::exists(name)
                   ? QStringLiteral("No movie was saved; the file %1 that was there stays as it was.").arg(name)
                   : QStringLiteral("No movie was saved.");
    }
    if (written > 0)
        return QStringLiteral("%1 of the movie's %2 frames were written, numbered in the movie's order from %3 "
                              "to %4.")
            .arg(QString::number(written), QString::number(planned), MovieFrames::frameFileName(name, 0, format),
                 MovieFrames::frameFileName(name, written - 1, format));
    return QStringLiteral("No frame of the movie was written.");
}

QString MovieReport::endText(QString* caption) const
{
    QStringList notes;
    // A note whose words the failure text already contains is not repeated.
    for (const QString& n : m_notes)
        if (!m_text.contains(n))
            notes << n;
    const bool incomplete = failed() || !m_leftOut.empty();
    // A whole movie without notes gives an empty text, which show() takes as no box; caption is
    // then left as it was.
    if (!incomplete && m_closeError.isEmpty() && notes.isEmpty())
        return QString();
    QStringList parts;
    // Something that went wrong on the way, with a movie that is whole.
    QString title = incomplete || !m_closeError.isEmpty() ? QStringLiteral("Movie Error") : QStringLiteral("File load error");
    if (failed()) {
        title = m_caption;
        parts << m_text;
    }
    parts << notes;
    if (!m_leftOut.empty())
        parts << MovieSeries::leftOutText(m_leftOut);
    // A close error replaces the sentence from holds(), and its title yields to that of an earlier
    // failure.
    if (!m_closeError.isEmpty()) {
        if (!failed())
            title = QCoreApplication::translate("MovieOutput", "Cannot write to file");
        parts << m_closeError;
    } else if (incomplete) {
        parts << holds(m_name, m_format, m_written, m_planned);
    }
    if (caption)
        *caption = title;
    return parts.join(QLatin1Char('\n'));
}

void MovieReport::show(QWidget* parent) const
{
    QString caption;
    const QString text = endText(&caption);
    if (text.isEmpty())
        return;
    qWarning("%s: %s", qPrintable(caption), qPrintable(text));
    Prompter::information(parent, caption, text);
}
