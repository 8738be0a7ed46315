#pragma once
#include <QString>

// recogniser until the reader lands
class ZeissIO { public: static bool canRead(const QString&) { return false; } };
