#include "threads/statisticsthread.h"

void StatisticsThread::run()
{
}
