#include "channelstatistics.h"
