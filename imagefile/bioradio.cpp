#include "bioradio.h"
