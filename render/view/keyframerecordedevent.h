#pragma once
// Posted by the render pass to the application after it appended a recorded
// key frame: the length of the key-frame list after the append.

#include <QEvent>

class KeyFrameRecordedEvent : public QEvent
{
public:
    ~KeyFrameRecordedEvent() override;

    static constexpr QEvent::Type Type = QEvent::Type(1004);

    explicit KeyFrameRecordedEvent(int count) : QEvent(Type), m_count(count) {}

    int count() const { return m_count; }

private:
    int m_count;
};
