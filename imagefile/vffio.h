#pragma once
#include <QString>

// recogniser until the reader lands
class VffIO { public: static bool canRead(const QString&) { return false; } };
