#include "stackattributes.h"
