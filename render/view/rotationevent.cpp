/*
 * Defines the event's virtual destructor out of line, in one translation unit.
 */
#include "render/view/rotationevent.h"

RotationEvent::~RotationEvent() = default;
