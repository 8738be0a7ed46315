#pragma once
#include <QString>

// recogniser until the reader lands
class OlympusIO { public: static bool canRead(const QString&) { return false; } };
