#pragma once
// Posted by a fragment-program render thread after it acted on the
// programDirty or programChanged flag, whether the program compiled or not,
// to the object that listens to the fragment program (the program editor).
// `request` is the fragment program's request number the thread saw when it
// took the flag up.

#include <QEvent>

class ProgramCompiledEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1010);
    ProgramCompiledEvent(long long request, bool compiled)
        : QEvent(Type), request(request), compiled(compiled)
    {
    }
    const long long request;
    const bool compiled;
};
