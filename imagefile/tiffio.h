#pragma once
#include <QString>

// recogniser until the reader lands
class TiffIO { public: static bool canRead(const QString&) { return false; } };
