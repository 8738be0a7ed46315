/*
 * Frees the array unless takeArray() has handed it over and nulled the pointer.
 */
#include "app/stackloadedevent.h"
#include "render/volume/voxelarray.h"

StackLoadedEvent::~StackLoadedEvent()
{
    delete m_array;
}

VoxelArray* StackLoadedEvent::takeArray()
{
    VoxelArray* array = m_array;
    m_array = nullptr;
    return array;
}
