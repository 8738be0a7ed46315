#include "threads/filethread.h"

void FileThread::run()
{
}
