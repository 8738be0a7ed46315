#include "threads/stacksavethread.h"

void StackSaveThread::run()
{
}
