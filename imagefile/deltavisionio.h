#pragma once
#include <QString>

// recogniser until the reader lands
class DeltaVisionIO { public: static bool canRead(const QString&) { return false; } };
