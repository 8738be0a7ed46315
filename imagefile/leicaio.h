#pragma once
#include <QString>

// recogniser until the reader lands
class LeicaIO { public: static bool canRead(const QString&) { return false; } };
