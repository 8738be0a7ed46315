#pragma once
// Event 1003: a stack has been read and uploaded. The receiver takes over the
// array; the file lists are those of the load request.

#include <QEvent>
#include <QStringList>
#include <vector>

class VoxelArray;

class StackLoadedEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1003);
    StackLoadedEvent(VoxelArray* array, std::vector<QStringList> files)
        : QEvent(Type), m_array(array), m_files(std::move(files)) {}
    ~StackLoadedEvent() override;

    VoxelArray* array() const { return m_array; }
    std::vector<QStringList> files() const { return m_files; }
    // The receiver takes the array; an event dropped undelivered frees it.
    VoxelArray* takeArray();

private:
    VoxelArray* m_array;
    std::vector<QStringList> m_files;
};
