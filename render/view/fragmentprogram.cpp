#include "render/view/fragmentprogram.h"
#include "render/gl/glextensions.h"
#include "render/view/programcompiledevent.h"
#include "render/volume/voxelarray.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>

std::atomic<GLuint> FragmentProgram::s_programId{0};

FragmentProgram::FragmentProgram()
{
    glProgramStringARB = glplatform::proc<ProgramStringFn>("glProgramStringARB");
    if (!glProgramStringARB)
        qDebug("glProgramStringARB screwed");
    glBindProgramARB = glplatform::proc<BindProgramFn>("glBindProgramARB");
    if (!glBindProgramARB)
        qDebug("glBindProgramARB screwed");
    glDeleteProgramsARB = glplatform::proc<DeleteProgramsFn>("glDeleteProgramsARB");
    if (!glDeleteProgramsARB)
        qDebug("glDeleteProgramsARB screwed");
    glGenProgramsARB = glplatform::proc<GenProgramsFn>("glGenProgramsARB");
    if (!glGenProgramsARB)
        qDebug("glGenProgramsARB screwed");
    glGetProgramivARB = glplatform::proc<GetProgramivFn>("glGetProgramivARB");
    if (!glGetProgramivARB)
        qDebug("glGetProgramiv screwed");
}

GLuint FragmentProgram::getProgramId()
{
    return s_programId;
}

bool FragmentProgram::bind(GLuint id)
{
    if (glBindProgramARB)
        glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, id);
    return true;
}

QString FragmentProgram::program() const
{
    QMutexLocker lock(&m_mutex);
    return m_program;
}

QString FragmentProgram::log() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

void FragmentProgram::setProgram(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_program = text;
}

void FragmentProgram::setListener(QObject* listener)
{
    QMutexLocker lock(&m_mutex);
    m_listener = listener;
}

void FragmentProgram::notifyCompiled(long long request, bool compiled)
{
    QMutexLocker lock(&m_mutex);
    if (m_listener)
        QCoreApplication::postEvent(m_listener, new ProgramCompiledEvent(request, compiled));
}

int FragmentProgram::getTempCount(const VoxelArray* stack) const
{
    const int channels = stack ? stack->numberOfChannels() : 0;
    return channels + (m_zCorrection ? 1 : 0);
}

FragmentProgramSource FragmentProgram::sourceFor(const VoxelArray* stack) const
{
    FragmentProgramSource source;
    if (stack) {
        source.bitDepth = stack->bitDepth();
        source.realBitDepth = stack->realBitDepth();
        source.channels = stack->numberOfChannels();
        source.target = stack->textureTarget();
    }
    source.zCorrection = m_zCorrection;
    source.smartBitDepth = m_smartBitDepth;
    return source;
}

namespace {

// The first TEX line, without its target suffix.
const char* const sampleLine = "TEX t1,fragment.texcoord[0],texture[0],";

void appendDepthCorrection(QString& text)
{
    // The curve's texels hold factor / 4.
    text += QLatin1String("TEX t2,fragment.texcoord[0].z,texture[2],1D;\n");
    text += QLatin1String("MUL t2,t2,4;\n");
    text += QLatin1String("MUL_SAT t1,t1,t2;\n");
}

QString eightBitText(const FragmentProgramSource& s)
{
    const int temps = s.channels + (s.zCorrection ? 1 : 0);
    QString text = QStringLiteral("!!ARBfp1.0\n");
    text += QLatin1String("TEMP t1");
    for (int k = 2; k <= temps; ++k)
        text += QStringLiteral(",t%1").arg(k);
    text += QLatin1String(";\n");
    text += QLatin1String(sampleLine);
    switch (s.target) {
    case GL_TEXTURE_2D: text += QLatin1String("2D;\n"); break;
    case GL_TEXTURE_3D: text += QLatin1String("3D;\n"); break;
    case GL_TEXTURE_RECTANGLE_NV: text += QLatin1String("RECT;\n"); break;
    default:
        qWarning("Unknown texture type!!!!");
        text += QLatin1String("\n");
        break;
    }
    if (s.zCorrection && s.target == GL_TEXTURE_3D)
        appendDepthCorrection(text);
    text += QLatin1String("TEX result.color,t1,texture[1],1D;\n");
    text += QLatin1String("END\n");
    return text;
}

QString deepText(const FragmentProgramSource& s, bool twelveBit)
{
    int shift = twelveBit ? 4 : 0;
    if (s.smartBitDepth)
        shift = 16 - std::clamp(s.realBitDepth, 1, 16);
    const double c = double(1u << shift);
    qDebug("Compile shader for %d bit data", 16 - shift);
    const bool depthCorrected = s.zCorrection && s.target == GL_TEXTURE_3D;
    QString text = QStringLiteral("!!ARBfp1.0\n");
    text += depthCorrected ? QLatin1String("TEMP t1,t2;\n") : QLatin1String("TEMP t1;\n");
    text += QString::asprintf("PARAM c1={%f,%f,%f,%f};\n", c, c, c, c);
    text += QLatin1String(sampleLine);
    text += s.target == GL_TEXTURE_2D ? QLatin1String("2D;\n") : QLatin1String("3D;\n");
    if (depthCorrected)
        appendDepthCorrection(text);
    if (twelveBit || shift != 0)
        text += QLatin1String("MUL_SAT t1,t1,c1;\n");
    text += QLatin1String("TEX result.color,t1,texture[1],1D;\n");
    text += QLatin1String("END\n");
    return text;
}

// Mesa (llvmpipe, 22.x) reads, at every draw, 4 bytes at byte 288 of an ARB
// fragment program's instruction array, where GLSL programs keep a field of
// their own. Instructions take 40 bytes each, END included, so a program of
// fewer than 8 reads past its array; that read faults when the array ends a
// heap mapping of the driver's. Every program is handed to the driver with
// no-op moves before its END that make it 8 instructions at least.
constexpr int DriverInstructionMinimum = 8;

const char Header[] = "!!ARBfp1.0";
constexpr int HeaderLength = int(sizeof(Header)) - 1;

bool identifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// The instructions of a fragment program, each also with "_SAT". A
// statement that starts with anything else is not counted: a text is padded
// rather more than it needs than less.
bool isInstruction(const QByteArray& word)
{
    static const char* const names[] = {"ABS", "ADD", "CMP", "COS", "DP3", "DP4", "DPH", "DST", "EX2", "FLR", "FRC",
                                        "KIL", "LG2", "LIT", "LRP", "MAD", "MAX", "MIN", "MOV", "MUL", "POW", "RCP",
                                        "RSQ", "SCS", "SGE", "SIN", "SLT", "SUB", "SWZ", "TEX", "TXB", "TXP", "XPD"};
    const QByteArray name = word.endsWith("_SAT") ? word.left(word.size() - 4) : word;
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// What the driver's reading of a program text finds before the END that
// closes it. Its tokens as the driver takes them: the header is one (END may
// follow it directly), a comment runs from '#' to the next line feed (a
// lone carriage return does not end it), a name starts with a letter, '_'
// or '$', and a number ends where its digits, point and exponent do.
struct ProgramOutline
{
    int end = -1;          // offset of the END; -1: the text has none
    int instructions = 0;  // statements before it that are instructions
    QByteArray temporary;  // the first temporary it declares; empty: none
};

ProgramOutline outline(const QByteArray& text)
{
    ProgramOutline o;
    const int n = text.size();
    int i = text.startsWith(Header) ? HeaderLength : 0;
    bool statementStart = true;
    bool temporaryNext = false; // the name after TEMP
    while (i < n) {
        const char c = text[i];
        if (c == '#') {
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        if (identifierStart(c)) {
            int j = i + 1;
            while (j < n && (identifierStart(text[j]) || digit(text[j])))
                ++j;
            const QByteArray word = text.mid(i, j - i);
            i = j;
            if (word == "END") {
                o.end = j - 3;
                return o;
            }
            if (temporaryNext) {
                if (o.temporary.isEmpty())
                    o.temporary = word;
                temporaryNext = false;
            }
            if (word == "TEMP")
                temporaryNext = true;
            if (statementStart && isInstruction(word))
                ++o.instructions;
            statementStart = false;
            continue;
        }
        if (digit(c) || (c == '.' && i + 1 < n && digit(text[i + 1]))) {
            while (i < n && digit(text[i]))
                ++i;
            if (i < n && text[i] == '.')
                ++i;
            while (i < n && digit(text[i]))
                ++i;
            if (i < n && (text[i] == 'e' || text[i] == 'E')) {
                int j = i + 1;
                if (j < n && (text[j] == '+' || text[j] == '-'))
                    ++j;
                if (j < n && digit(text[j])) {
                    while (j < n && digit(text[j]))
                        ++j;
                    i = j;
                }
            }
            statementStart = false;
            continue;
        }
        if (c == ';')
            statementStart = true;
        else if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            statementStart = false;
        ++i;
    }
    return o;
}

} // namespace

FragmentProgram::DriverText FragmentProgram::driverText(const QByteArray& written)
{
    DriverText d;
    d.text = written;
    const ProgramOutline o = outline(written);
    const int moves = DriverInstructionMinimum - 1 - o.instructions; // END is one
    if (o.end < 0 || moves <= 0)
        return d; // a text without END fails as it would; a long one needs nothing
    // A move of a temporary the text declares onto itself, so that a text
    // near the driver's limit of temporaries is given none more; a text of
    // none is given one of its own, under a name it does not hold. On one
    // line: the driver's lines and columns after it stay those of the text.
    QByteArray pad;
    QByteArray name = o.temporary;
    QByteArray source = name;
    if (name.isEmpty()) {
        name = "gelkDriverPad";
        for (int k = 1; written.contains(name); ++k)
            name = "gelkDriverPad" + QByteArray::number(k);
        pad = "TEMP " + name + ";";
        source = "0";
    }
    for (int k = 0; k < moves; ++k)
        pad += "MOV " + name + "," + source + ";";
    d.padAt = o.end;
    d.padLength = pad.size();
    d.text.insert(o.end, pad);
    return d;
}

int FragmentProgram::DriverText::writtenPosition(int driverPosition, int writtenSize) const
{
    if (driverPosition < 0)
        return driverPosition;
    int p = driverPosition;
    if (padLength > 0 && p >= padAt)
        p = std::max(padAt, p - padLength);
    // A driver may place an error at the end of a text past it.
    return std::min(p, std::max(writtenSize - 1, 0));
}

QString FragmentProgram::programText(const FragmentProgramSource& source)
{
    // Stacks of 1 to 8 bits are all held as bytes and drawn alike.
    if (source.bitDepth >= 1 && source.bitDepth <= 8)
        return eightBitText(source);
    if (source.bitDepth >= 9 && source.bitDepth <= 12)
        return deepText(source, true);
    if (source.bitDepth >= 13 && source.bitDepth <= 16)
        return deepText(source, false);
    qDebug("Unsupported bitdepth");
    return QString();
}

bool FragmentProgram::generate(const VoxelArray* stack, GLuint* made)
{
    if (stack == nullptr)
        return false;
    setProgram(programText(sourceFor(stack)));
    return load(made);
}

bool FragmentProgram::load(GLuint* made)
{
    if (!glGenProgramsARB || !glBindProgramARB || !glProgramStringARB || !glDeleteProgramsARB) {
        QMutexLocker lock(&m_mutex);
        m_log = QStringLiteral("This driver offers no ARB fragment programs.");
        return false;
    }
    const QByteArray text = program().toLatin1();
    const DriverText driver = driverText(text);
    // An error left over from earlier drawing is not the compiler's.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    glGenProgramsARB(1, &id);
    s_programId = id;
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, id);
    glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(driver.text.size()),
                       driver.text.constData());
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        {
            QMutexLocker lock(&m_mutex);
            m_log.clear();
        }
        qDebug("Yay frag program is happy");
        bind(id);
        if (made)
            *made = id;
        return true;
    }
    GLint position = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    // The position in the text as written: the padding is not the writer's.
    position = driver.writtenPosition(position, text.size());
    QString log = QStringLiteral("Error number: 0x") + QString::number(error, 16) +
                  QString::asprintf("\nError at position: %d\n", position) + QString::fromLatin1(text);
    while ((error = glGetError()) != GL_NO_ERROR)
        log += QStringLiteral("GL Error number: 0x") + QString::number(error, 16);
    qDebug().noquote() << log;
    {
        QMutexLocker lock(&m_mutex);
        m_log = log;
    }
    glDeleteProgramsARB(1, &id);
    return false;
}

bool FragmentProgram::deleteProgram(GLuint id)
{
    if (id == 0)
        return false;
    if (glDeleteProgramsARB)
        glDeleteProgramsARB(1, &id);
    return true;
}
