/*
 * Defines the event's defaulted destructor out of line, in one translation unit.
 */
#include "render/view/timepointadvancedevent.h"

TimePointAdvancedEvent::~TimePointAdvancedEvent() = default;
