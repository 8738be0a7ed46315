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
