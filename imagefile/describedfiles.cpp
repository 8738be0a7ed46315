#include "imagefile/describedfiles.h"

#include "imagefile/imagefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {
std::atomic<qint64> descriptions{0};
} // namespace

qint64 DescribedFiles::descriptionsMade()
{
    return descriptions.load();
}

void DescribedFiles::noteDescription()
{
    ++descriptions;
}

QStringList DescribedFiles::keyOf(const QStringList& files)
{
    QStringList key;
    for (const QString& name : files)
        key << QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    return key;
}

QVector<FileIdentity> DescribedFiles::identitiesOf(const QStringList& files)
{
    QVector<FileIdentity> identities;
    identities.reserve(files.size());
    for (const QString& name : files)
        identities.append(fileIdentity(QFile(name)));
    return identities;
}

std::shared_ptr<ImageFile> DescribedFiles::held(const QStringList& files) const
{
    const QStringList key = keyOf(files);
    for (const Entry& e : m_entries)
        if (e.key == key)
            // A file that could not be looked at is never the one described.
            return e.identities == identitiesOf(files) ? e.description : nullptr;
    return nullptr;
}

QStringList DescribedFiles::changed(const QStringList& files) const
{
    const QStringList key = keyOf(files);
    QStringList changedFiles;
    for (const Entry& e : m_entries)
        if (e.key == key) {
            const QVector<FileIdentity> now = identitiesOf(files);
            for (int i = 0; i < files.size(); ++i)
                if (i >= e.identities.size() || e.identities[i] != now[i])
                    changedFiles << files[i];
            break;
        }
    return changedFiles;
}

std::shared_ptr<ImageFile> DescribedFiles::of(const QStringList& files)
{
    if (std::shared_ptr<ImageFile> kept = held(files))
        return kept;
    const QStringList key = keyOf(files);
    for (auto e = m_entries.begin(); e != m_entries.end(); ++e)
        if (e->key == key) {
            m_entries.erase(e);
            break;
        }
    // Noted before the description is made: a file changed while it is
    // being described is not taken for the one described.
    QVector<FileIdentity> identities = identitiesOf(files);
    // Files read as channels of their own are read through their own
    // descriptions, kept here as well: each file is described once.
    const auto channel = [this](const QString& name) { return of(QStringList{name})->atTimePoint(0); };
    auto description = files.size() > 1 ? std::make_shared<ImageFile>(files, ImageFile::ChannelDescriptions(channel))
                                        : std::make_shared<ImageFile>(files);
    if (m_entries.size() >= Kept)
        m_entries.erase(m_entries.begin());
    m_entries.push_back({key, std::move(identities), description});
    return description;
}

void DescribedFiles::clear()
{
    m_entries.clear();
}
