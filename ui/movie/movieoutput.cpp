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

bool MovieOutput::writeFrame(AviWriter* avi, const QImage& image, const QString& name, int format, int frame,
                             bool append, QString* error)
{
    QString message;
    bool ok = false;
    if (format == MovieFrames::Avi) {
        if (avi == nullptr || !avi->isOpen()) {
            message = "The file " + name + " cannot be written to.";
        } else {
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

QString MovieOutput::firstExisting(const QString& name, int format, const std::vector<int>& frames)
{
    const QFileInfo info(name);
    const QStringList present = QDir(info.absolutePath()).entryList(QDir::Files);
    const QSet<QString> names(present.begin(), present.end());
    for (int frame : frames) {
        const QString numbered = MovieFrames::frameFileName(name, frame, format);
        if (names.contains(QFileInfo(numbered).fileName()))
            return numbered;
    }
    return QString();
}

bool MovieOutput::confirmOverwrite(QWidget* parent, const QString& name, int format,
                                   const std::function<std::vector<int>()>& frames)
{
    const QStringList buttons{QCoreApplication::translate("MovieOutput", "Yes"),
                              QCoreApplication::translate("MovieOutput", "No")};
    const QString caption = QCoreApplication::translate("MovieOutput", "File Exists");
    if (format != MovieFrames::Png && format != MovieFrames::Raw && format != MovieFrames::Tiff) {
        if (!QFile::exists(name))
            return true;
        // The movie replaces the file once it is complete; until then the
        // file stays, also when the movie fails or is cancelled.
        return Prompter::ask(Prompter::Warning, parent, caption,
                             "The files " + name + "...  already exist. Overwrite?", buttons, 0, 1)
               == 0;
    }
    const QString first = firstExisting(name, format, frames ? frames() : std::vector<int>());
    if (first.isEmpty())
        return true;
    const int answer = Prompter::ask(Prompter::Warning, parent, caption,
                                     "The files " + first + "...  already exist. Overwrite?", buttons, 0, 1);
    return answer == 0;
}

void MovieReport::begin(const QString& name, int format, int planned)
{
    *this = MovieReport();
    m_name = name;
    m_format = format;
    m_planned = planned;
}

bool MovieReport::fail(const QString& caption, const QString& text)
{
    qWarning("%s", qPrintable(text));
    if (failed())
        return false;
    m_caption = caption;
    m_text = text;
    return true;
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
        return QStringLiteral("%1 of the movie's %2 frames were written, each to a file numbered by its frame "
                              "(%3 for frame 0).")
            .arg(written)
            .arg(planned)
            .arg(MovieFrames::frameFileName(name, 0, format));
    return QStringLiteral("No frame of the movie was written.");
}

QString MovieReport::endText(QString* caption) const
{
    QStringList notes;
    for (const QString& n : m_notes)
        if (!m_text.contains(n))
            notes << n;
    const bool incomplete = failed() || !m_leftOut.empty();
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
