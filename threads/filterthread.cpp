#include "threads/filterthread.h"

void FilterThread::run()
{
}
