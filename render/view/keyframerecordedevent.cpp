/*
 * Gives the event's virtual destructor its one out-of-line definition.
 */
#include "render/view/keyframerecordedevent.h"

KeyFrameRecordedEvent::~KeyFrameRecordedEvent() = default;
