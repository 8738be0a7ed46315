#pragma once
#include <QString>

// recogniser until the reader lands
class MTiffIO { public: static bool canRead(const QString&) { return false; } };
