#pragma once
// The ARB fragment program that colours every fragment of a slice through
// its channel's palette: texture unit 0 holds the samples, unit 1 the
// palette's 1-D RGBA texture, unit 2 the channel's depth-curve texture.
//
// One object for the whole program, made during the OpenGL start-up with a
// context current. The GL calls (generate, load, bind, deleteProgram) run in
// the thread that has a view's context current: the render thread in its
// pass, or the GUI thread for off-screen frames while rendering is stopped.
// The text and the two switches are written by dialogs in the GUI thread;
// they are guarded so that the render thread never reads half a text.

#include "render/view/fragmentprogramsource.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <qopengl.h>

#include <atomic>

class QObject;
class VoxelArray;

class FragmentProgram
{
public:
    // Looks the five entry points up; needs a current context.
    FragmentProgram();

    // The id of the program generated last by any thread, 0 before the
    // first. A caller that keeps a program takes its id from generate() or
    // load(): another thread may compile meanwhile.
    static GLuint getProgramId();

    bool bind(GLuint id);
    // Writes the text for `stack` and compiles it. False without a stack or
    // when the compile fails. On success `made` (when given) holds the id.
    bool generate(const VoxelArray* stack, GLuint* made = nullptr);
    // Compiles the current text; on success the program is bound, the log
    // is empty and `made` (when given) holds its id, otherwise the log says
    // why. The driver gets driverText() of it; program() and the error
    // position in the log stay those of the text as written.
    bool load(GLuint* made = nullptr);
    // Deletes program `id`, made by this object in a context sharing with
    // the current one; false for 0.
    bool deleteProgram(GLuint id);
    // Channels of `stack`, plus one for the depth curve when it is used.
    int getTempCount(const VoxelArray* stack) const;

    QString program() const;
    QString log() const;
    void setProgram(const QString& text);

    bool smartBitDepth() const { return m_smartBitDepth; }
    void setSmartBitDepth(bool on) { m_smartBitDepth = on; }
    bool zCorrection() const { return m_zCorrection; }
    void setZCorrection(bool on) { m_zCorrection = on; }

    // The editor's side of a compilation: it stores a text or asks for the
    // generated one, takes a new request number, then sets the render
    // thread's flag. The thread reads the number after the flag and reports
    // it with the result to the listener (ProgramCompiledEvent).
    long long newRequest() { return ++m_request; }
    long long request() const { return m_request; }
    // Any thread; the listener outlives its installation (null removes it).
    void setListener(QObject* listener);
    // Render thread: posts the result of the compilation taken up at request.
    void notifyCompiled(long long request, bool compiled);

    // The source of a stack with the current switches.
    FragmentProgramSource sourceFor(const VoxelArray* stack) const;

    // The program text for a source; empty for a depth outside 8..16. The
    // lines of the text, each ended with "\n". Needs no context.
    static QString programText(const FragmentProgramSource& source);

    // A program text as load() hands it to the driver: with no-op moves
    // just before the END that closes it, as the driver finds that END, to
    // make it 8 instructions at least (a read of Mesa's past short
    // programs). The moves go on one line and take a temporary the text
    // declares, so that a text that compiles as written compiles padded.
    // A text without END, or of 7 instructions or more, is as written.
    // Needs no context.
    struct DriverText
    {
        QByteArray text;   // what the driver is given
        int padAt = -1;    // where the moves went in the text as written
        int padLength = 0; // bytes they take; 0: none
        // Where in the text as written (writtenSize bytes) an error lies
        // that the driver places at driverPosition of text: inside it,
        // the moves' own place being their END's; -1 stays -1.
        int writtenPosition(int driverPosition, int writtenSize) const;
    };
    static DriverText driverText(const QByteArray& written);

private:
    typedef void (*ProgramStringFn)(GLenum, GLenum, GLsizei, const void*);
    typedef void (*BindProgramFn)(GLenum, GLuint);
    typedef void (*DeleteProgramsFn)(GLsizei, const GLuint*);
    typedef void (*GenProgramsFn)(GLsizei, GLuint*);
    typedef void (*GetProgramivFn)(GLenum, GLenum, GLint*);

    // Looked up at construction and never changed: read unlocked by any thread.
    ProgramStringFn glProgramStringARB = nullptr;
    BindProgramFn glBindProgramARB = nullptr;
    DeleteProgramsFn glDeleteProgramsARB = nullptr;
    GenProgramsFn glGenProgramsARB = nullptr;
    GetProgramivFn glGetProgramivARB = nullptr;

    std::atomic<bool> m_smartBitDepth{false};
    std::atomic<bool> m_zCorrection{false};
    std::atomic<long long> m_request{0};
    QObject* m_listener = nullptr; // under m_mutex
    mutable QMutex m_mutex; // guards m_program, m_log and m_listener
    QString m_program;
    QString m_log;

    static std::atomic<GLuint> s_programId; // atomic: the render thread and off-screen frames set it
};
