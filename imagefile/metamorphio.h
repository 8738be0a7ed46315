#pragma once
#include <QString>

// recogniser until the reader lands
class MetaMorphIO { public: static bool canRead(const QString&) { return false; } };
