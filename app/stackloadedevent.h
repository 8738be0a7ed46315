#pragma once
// A stack has been loaded: the finished array, whose ownership passes to the
// receiver with the event, and the file lists it was read from. Posted to
// the application object by the loading thread.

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

    VoxelArray* array() const { return m_array; }
    std::vector<QStringList> files() const { return m_files; }

private:
    VoxelArray* m_array;
    std::vector<QStringList> m_files;
};
