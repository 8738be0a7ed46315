#include "unknownio.h"
