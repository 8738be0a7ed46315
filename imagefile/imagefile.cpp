#include "imagefile.h"
