/*
 * Writes go straight to the descriptor of QSaveFile's temporary file, and the first refusal is
 * remembered in m_refused and m_reason. Every later write then fails, and commit() discards the
 * temporary file instead of renaming it. The caller opens, writes, then commits; the destructor
 * discards what is still open.
 */
#include "imagefile/replacingfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReplacingFile::ReplacingFile(const QString& name) : QSaveFile(name) {}

ReplacingFile::~ReplacingFile()
{
    if (isOpen())
        discard();
}

bool ReplacingFile::open()
{
    m_reason.clear();
    m_refused = false;
    if (QSaveFile::open(QIODevice::WriteOnly))
        return true;
    m_reason = errorString();
    return false;
}

qint64 ReplacingFile::writeData(const char* data, qint64 size)
{
    if (m_refused)
        return -1;
    // The loop goes on after a short write, so a refusal that follows stored bytes still shows its
    // own errno.
    const int fd = handle();
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size_t(size - written));
        if (n > 0) {
            written += n;
            continue;
        }
        // A signal arrived before any byte was stored, so the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // The first refusal is the reason; nothing after it is written.
        m_refused = true;
        // A write that stores nothing sets no errno, so it is reported as a full disk.
        m_reason = n < 0 ? systemReason(errno) : systemReason(ENOSPC);
        setErrorString(m_reason);
        return -1;
    }
    return written;
}

bool ReplacingFile::commit()
{
    if (!isOpen()) {
        // An earlier reason, such as a failed open, is kept.
        if (m_reason.isEmpty())
            m_reason = QStringLiteral("the file is not open");
        return false;
    }
    // What the system only finds out when the bytes reach the disk (a full
    // disk behind delayed allocation) is a refusal as well.
    if (!m_refused && ::fsync(handle()) != 0 && errno != EINVAL && errno != EROFS) {
        m_refused = true;
        m_reason = systemReason(errno);
    }
    if (m_refused) {
        discard();
        return false;
    }
    if (QSaveFile::commit())
        return true;
    m_reason = errorString();
    return false;
}

void ReplacingFile::discard()
{
    if (!isOpen())
        return;
    // Without the cancel, the commit below would rename the unfinished file over the target.
    cancelWriting();
    QSaveFile::commit(); // removes the temporary file after a cancel
}

QString ReplacingFile::reason() const
{
    return m_reason;
}

QString ReplacingFile::failure() const
{
    return failure(fileName(), m_reason);
}

QString ReplacingFile::failure(const QString& name, const QString& reason)
{
    return reason.isEmpty() ? QStringLiteral("Cannot write %1").arg(name)
                            : QStringLiteral("Cannot write %1: %2").arg(name, reason);
}

void ReplacingFile::refuseWritesBeyondSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
