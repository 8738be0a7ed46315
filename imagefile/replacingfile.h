#pragma once
// A file written under a temporary name beside its target and renamed over
// the target only by commit(), once every byte was stored and flushed to the
// disk. A write the system refuses half-way (a full disk, a size limit)
// leaves an old file as it was and no new file behind.
//
// Unlike QSaveFile alone it keeps the system's reason for the first refused
// write ("No space left on device", "File too large"): a write that stores
// part of its bytes loses errno in QFileDevice, whose errorString() then
// says "Unknown error". Writes go straight to the file (no write buffer),
// so a refused write is seen by the call that made it.
#include <QSaveFile>
#include <QString>

class ReplacingFile : public QSaveFile
{
public:
    explicit ReplacingFile(const QString& name);
    ~ReplacingFile() override; // a file never committed is removed

    // Opens the temporary file for writing; false with reason().
    bool open();
    // Flushes the written bytes to the disk and renames the temporary file
    // over the target. After a refused write, or when the flush or the
    // rename fails, the temporary file is removed, the target stays as it
    // was and the result is false.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

    // Why the file could not be opened, written or committed: the system's
    // reason where it gave one, else Qt's; empty while nothing failed.
    QString reason() const;
    // "Cannot write <name>: <reason>" (without ": <reason>" when there is none).
    QString failure() const;
    static QString failure(const QString& name, const QString& reason);

    // Has a write beyond the process's file-size limit (ulimit -f) refused
    // like any other, with "File too large", instead of the system ending
    // the process with SIGXFSZ. Each program calls it once at start-up.
    static void refuseWritesBeyondSizeLimit();

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    QString m_reason;
    bool m_refused = false;
};
