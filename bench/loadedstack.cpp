#include "bench/loadedstack.h"

LoadedStack::LoadedStack(ImageFile* f, int c)
    : file(f), channel(c)
{
}

LoadedStack::~LoadedStack()
{
    delete file;
}

ChannelStatistics& LoadedStack::statistics()
{
    return file->statistics(channel);
}
