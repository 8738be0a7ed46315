#include "gelkapp.h"

#include <chrono>

static GelkApplication* theApplication = nullptr;

GelkApplication* application()
{
    return theApplication;
}

GelkApplication::GelkApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    theApplication = this;
    using Clock = std::chrono::steady_clock;
    secondsPerTick = double(Clock::period::num) / double(Clock::period::den);
    m_fileFilter = QStringList{
        "All supported formats (*.lei *.lsm *.oif *.pic *.r3d *.stk *.tif *.tiff *.txt *.vff)",
        "Biorad (*.pic)", "Deltavision (*.r3d)", "Dicom (*.dcm)", "Leica (*.lei *.txt)",
        "Metamorph (*.stk)", "MTiff (*.tif *.tiff)", "Olympus (*.oif)", "VFF (*.vff)",
        "Zeiss (*.lsm)", " All Files (*)"}.join(";;");
}

GelkApplication::~GelkApplication()
{
    if (theApplication == this)
        theApplication = nullptr;
}

RenderMode GelkApplication::chooseRenderMode() const
{
    if (m_hasFloatBuffer)
        return RenderFloatBuffer;
    if (m_hasPalettedTexture)
        return RenderPalettedTextures;
    if (m_hasFragmentProgram)
        return RenderArbFragment;
    return RenderUnsupported;
}

RenderMode GelkApplication::renderMode() const
{
    // The view keeps the mode it chose when it was made; until views exist
    // the capability flags decide.
    return chooseRenderMode();
}

VoxelArray* GelkApplication::currentArray() const
{
    if (m_currentIndex < 0 || m_currentIndex >= int(arrays.size()))
        return nullptr;
    return arrays[size_t(m_currentIndex)];
}

bool GelkApplication::setCurrentIndex(int index)
{
    if (arrays.empty()) {
        m_currentIndex = -1;
        emit currentArrayChanged();
        return index == -1;
    }
    if (index >= 0 && index < int(arrays.size())) {
        m_currentIndex = index;
        emit currentArrayChanged();
        return true;
    }
    return false;
}

QStringList GelkApplication::paletteNames()
{
    // Filled in when palettes exist (needs Palette::name).
    return QStringList();
}
