/*
 * Shows and edits the light of the current view's render thread and the material of the first
 * segmentation surface. Showing the dialog copies both into the spin boxes with signals blocked;
 * an edit in one box copies the whole light or the whole material back and asks the view to draw.
 * Two arrays of boxes tie these paths together, because grid placement, loading and storing rely
 * on the same positions in them. When there is a render thread, its lightMutex guards the copying
 * and is released before widgets are filled or a draw is requested.
 */
#include "ui/view/lightingform.h"

#include "app/floatspinbox.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "app/viewcalls.h"
#include "render/scene/segmentationsurface.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "ui/main/mainform.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>

#include <mutex>

namespace {

// Makes a box that goes up to 1.0 in steps of 0.01. The step also sets the precision of the
// dialog, since load() rounds by half of it. Attenuation and shininess use this kind of box too.
FloatSpinBox* colourBox(QWidget* parent, const char* name)
{
    auto* box = new FloatSpinBox(parent, name);
    box->setDoubleMaxValue(1.0);
    box->setDoubleLineStep(0.01);
    return box;
}

// Sets just the lower limit, so a light can sit on the negative side of an axis; the upper limit
// and the step stay at the box's own defaults.
FloatSpinBox* positionBox(QWidget* parent, const char* name)
{
    auto* box = new FloatSpinBox(parent, name);
    box->setDoubleMinValue(-10.0);
    return box;
}

// Shows v in the box at the nearest step: the box's own conversion floors,
// which would turn an untouched 0.29 into 0.28 and store that at the next edit.
void load(FloatSpinBox* box, float v)
{
    // Half a step turns flooring into rounding. With a step of 0.01, the float 0.29 is really
    // about 0.28999999; adding 0.005 gives about 0.29499999, which floors to 0.29.
    box->setDoubleValue(double(v) + box->doubleLineStep() / 2.0);
}

// Looks the thread up afresh at each call, because the current view can change while the dialog
// lives. The result is null without an application, without a current view, or when the view has
// no thread, so callers must test it.
GLThread* currentRenderThread()
{
    GelkApplication* app = application();
    if (app == nullptr || app->currentView == nullptr)
        return nullptr;
    return app->currentView->renderThread;
}

} // namespace

LightingForm::LightingForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("LightingForm"));
    setModal(modal);

    auto* layout = named(new QGridLayout(this), "LightingFormLayout");
    buttonGroup1 = named(new QGroupBox(this), "buttonGroup1");
    buttonGroup2 = named(new QGroupBox(this), "buttonGroup2");
    layout->addWidget(buttonGroup1, 0, 0);
    layout->addWidget(buttonGroup2, 0, 1);

    // Light: Red and Green columns are two grid cells wide.
    QWidget* g = buttonGroup1;
    auto* light = new QGridLayout(g);
    light->setAlignment(Qt::AlignTop);
    const char* lightLabelNames[9] = {"textLabel13", "textLabel14",  "textLabel15", "textLabel16", "textLabel1_2",
                                      "textLabel2_2", "textLabel3_2", "textLabel10", "textLabel12"};
    for (int i = 0; i < 9; ++i)
        lightLabels[i] = named(new QLabel(g), lightLabelNames[i]);
    // Red covers columns 1 and 2, Green 3 and 4, Blue 5 and Alpha 6; column 0 holds the row
    // labels. The double width lets the attenuation label take columns 0 and 1 and its box columns
    // 2 and 3.
    const int lightColumn[4] = {1, 3, 5, 6};
    const int lightSpan[4] = {2, 2, 1, 1};
    for (int i = 0; i < 4; ++i)
        light->addWidget(lightLabels[i], 0, lightColumn[i], 1, lightSpan[i]);
    spnLightAmbientRed = colourBox(g, "spnLightAmbientRed");
    spnLightAmbientGreen = colourBox(g, "spnLightAmbientGreen");
    spnLightAmbientBlue = colourBox(g, "spnLightAmbientBlue");
    spnLightAmbientAlpha = colourBox(g, "spnLightAmbientAlpha");
    spnLightDiffuseRed = colourBox(g, "spnLightDiffuseRed");
    spnLightDiffuseGreen = colourBox(g, "spnLightDiffuseGreen");
    spnLightDiffuseBlue = colourBox(g, "spnLightDiffuseBlue");
    spnLightDiffuseAlpha = colourBox(g, "spnLightDiffuseAlpha");
    spnLightSpecularRed = colourBox(g, "spnLightSpecularRed");
    spnLightSpecularGreen = colourBox(g, "spnLightSpecularGreen");
    spnLightSpecularBlue = colourBox(g, "spnLightSpecularBlue");
    spnLightSpecularAlpha = colourBox(g, "spnLightSpecularAlpha");
    spnLightPosX = positionBox(g, "spnLightPosX");
    spnLightPosY = positionBox(g, "spnLightPosY");
    spnLightPosZ = positionBox(g, "spnLightPosZ");
    spnLightAttenuation = colourBox(g, "spnLightAttenuation");
    // This order is a contract with changeBulb() and lightUpdated(): 0 to 3 ambient, 4 to 7
    // diffuse, 8 to 11 specular, 12 to 14 position, 15 attenuation. Moving an entry here without
    // changing both would send values to the wrong component.
    FloatSpinBox* lights[16] = {spnLightAmbientRed,   spnLightAmbientGreen,  spnLightAmbientBlue,  spnLightAmbientAlpha,
                                spnLightDiffuseRed,   spnLightDiffuseGreen,  spnLightDiffuseBlue,  spnLightDiffuseAlpha,
                                spnLightSpecularRed,  spnLightSpecularGreen, spnLightSpecularBlue, spnLightSpecularAlpha,
                                spnLightPosX,         spnLightPosY,          spnLightPosZ,         spnLightAttenuation};
    std::copy(lights, lights + 16, lightBoxes);
    for (int r = 0; r < 4; ++r) {
        light->addWidget(lightLabels[4 + r], 1 + r, 0);
        // The bound of 15 ends the position row after X, Y and Z (indexes 12 to 14). Index 15, the
        // attenuation, is left out because it gets a row of its own below.
        for (int c = 0; c < 4 && 4 * r + c < 15; ++c)
            light->addWidget(lightBoxes[4 * r + c], 1 + r, lightColumn[c], 1, lightSpan[c]);
    }
    light->addWidget(lightLabels[8], 5, 0, 1, 2);
    light->addWidget(spnLightAttenuation, 5, 2, 1, 2);

    // Material.
    g = buttonGroup2;
    auto* material = new QGridLayout(g);
    material->setAlignment(Qt::AlignTop);
    const char* materialLabelNames[8] = {"textLabel5", "textLabel6", "textLabel7", "textLabel8",
                                         "textLabel1", "textLabel2", "textLabel3", "textLabel4"};
    for (int i = 0; i < 8; ++i)
        materialLabels[i] = named(new QLabel(g), materialLabelNames[i]);
    for (int i = 0; i < 4; ++i)
        material->addWidget(materialLabels[i], 0, 1 + i);
    spnMatAmbientRed = colourBox(g, "spnMatAmbientRed");
    spnMatAmbientGreen = colourBox(g, "spnMatAmbientGreen");
    spnMatAmbientBlue = colourBox(g, "spnMatAmbientBlue");
    spnMatAmbientAlpha = colourBox(g, "spnMatAmbientAlpha");
    spnMatEmissionRed = colourBox(g, "spnMatEmissionRed");
    spnMatEmissionGreen = colourBox(g, "spnMatEmissionGreen");
    spnMatEmissionBlue = colourBox(g, "spnMatEmissionBlue");
    spnMatEmissionAlpha = colourBox(g, "spnMatEmissionAlpha");
    spnMatSpecularRed = colourBox(g, "spnMatSpecularRed");
    spnMatSpecularGreen = colourBox(g, "spnMatSpecularGreen");
    spnMatSpecularBlue = colourBox(g, "spnMatSpecularBlue");
    spnMatSpecularAlpha = colourBox(g, "spnMatSpecularAlpha");
    spnMatShininess = colourBox(g, "spnMatShininess");
    // The same contract for changeMaterial() and materialUpdated(): 0 to 3 ambient, 4 to 7
    // emission, 8 to 11 specular, 12 shininess.
    FloatSpinBox* materials[13] = {spnMatAmbientRed,  spnMatAmbientGreen,  spnMatAmbientBlue,  spnMatAmbientAlpha,
                                   spnMatEmissionRed, spnMatEmissionGreen, spnMatEmissionBlue, spnMatEmissionAlpha,
                                   spnMatSpecularRed, spnMatSpecularGreen, spnMatSpecularBlue, spnMatSpecularAlpha,
                                   spnMatShininess};
    std::copy(materials, materials + 13, materialBoxes);
    for (int r = 0; r < 4; ++r) {
        material->addWidget(materialLabels[4 + r], 1 + r, 0);
        // In the last row r is 3, so index 12 (shininess) passes and index 13 stops the loop,
        // leaving one box beside its label.
        for (int c = 0; c < 4 && 4 * r + c < 13; ++c)
            material->addWidget(materialBoxes[4 * r + c], 1 + r, 1 + c);
    }

    languageChange();

    // Every light box shares one slot, which reads all the boxes again, so it needs no sender. The
    // connections come after both arrays are filled.
    for (FloatSpinBox* box : lightBoxes)
        connect(box, qOverload<double>(&FloatSpinBox::valueChanged), this, &LightingForm::lightUpdated);
    for (FloatSpinBox* box : materialBoxes)
        connect(box, qOverload<double>(&FloatSpinBox::valueChanged), this, &LightingForm::materialUpdated);

    // Chains the two arrays into one tab order: index 15, the attenuation, is followed by index
    // 16, which maps to materialBoxes[0].
    QWidget* previous = lightBoxes[0];
    for (int i = 1; i < 16 + 13; ++i) {
        QWidget* next = i < 16 ? lightBoxes[i] : materialBoxes[i - 16];
        setTabOrder(previous, next);
        previous = next;
    }
}

void LightingForm::languageChange()
{
    setWindowTitle(tr("Lighting Model"));
    buttonGroup1->setTitle(tr("Light"));
    buttonGroup2->setTitle(tr("Material"));
    // The texts follow the order of lightLabels: four column heads, four row names, then the
    // attenuation label that the constructor places separately.
    const char* light[9] = {"Red", "Green", "Blue", "Alpha", "Ambient", "Diffuse", "Specular", "Position",
                            "Attenuation"};
    for (int i = 0; i < 9; ++i)
        lightLabels[i]->setText(tr(light[i]));
    const char* material[8] = {"Red", "Green", "Blue", "Alpha", "Ambient", "Emision", "Specular", "Shininess"};
    for (int i = 0; i < 8; ++i)
        materialLabels[i]->setText(tr(material[i]));
}

// Loads the light into the boxes. Without a render thread it returns early and the boxes keep what
// they showed.
void LightingForm::changeBulb()
{
    GLThread* thread = currentRenderThread();
    if (thread == nullptr)
        return;
    // A copy, not a new Light: making one would take another GL light number.
    std::unique_lock<std::mutex> lock(thread->lightMutex);
    const Light light = thread->light;
    // The copy is complete, so the lock goes before the slower widget work and the render thread
    // need not wait for it.
    lock.unlock();
    const float values[16] = {light.ambient[0],  light.ambient[1],  light.ambient[2],  light.ambient[3],
                              light.diffuse[0],  light.diffuse[1],  light.diffuse[2],  light.diffuse[3],
                              light.specular[0], light.specular[1], light.specular[2], light.specular[3],
                              light.position[0], light.position[1], light.position[2], light.linearAttenuation};
    for (int i = 0; i < 16; ++i) {
        // Unblocked, each load would run lightUpdated(), which stores all sixteen boxes: after the
        // first one, the new red would go to the thread together with fifteen values not yet
        // loaded.
        const QSignalBlocker block(lightBoxes[i]);
        load(lightBoxes[i], values[i]);
    }
}

// Loads the material of the first surface into the boxes. Unlike changeBulb() it works without a
// render thread, since the material belongs to the surface and not to the thread.
void LightingForm::changeMaterial()
{
    GelkApplication* app = application();
    GLThread* thread = currentRenderThread();
    if (app == nullptr || app->surfaces.empty() || app->surfaces.front() == nullptr)
        return;
    Material m;
    {
        // An empty unique_lock owns nothing and unlocks nothing, so one block serves both cases:
        // locked when a thread could be using the material, unlocked when there is none.
        std::unique_lock<std::mutex> lock;
        if (thread)
            lock = std::unique_lock<std::mutex>(thread->lightMutex);
        m = app->surfaces.front()->material;
    }
    const float values[13] = {m.ambientAndDiffuse[0], m.ambientAndDiffuse[1], m.ambientAndDiffuse[2],
                              m.ambientAndDiffuse[3], m.emission[0],          m.emission[1],
                              m.emission[2],          m.emission[3],          m.specular[0],
                              m.specular[1],          m.specular[2],          m.specular[3],
                              m.shininess};
    for (int i = 0; i < 13; ++i) {
        // Blocked for the same reason as in changeBulb(): a half-filled set of boxes must not be
        // stored in the surface.
        const QSignalBlocker block(materialBoxes[i]);
        load(materialBoxes[i], values[i]);
    }
}

// Stores the whole light whichever box changed. Components that were not edited are written back
// as displayed, thus rounded to the step of their box.
void LightingForm::lightUpdated()
{
    GLThread* thread = currentRenderThread();
    if (thread == nullptr)
        return;
    // The boxes are read into a plain array first, which keeps the widget calls outside the lock.
    float v[16];
    for (int i = 0; i < 16; ++i)
        v[i] = float(lightBoxes[i]->doubleValue());
    {
        std::lock_guard<std::mutex> lock(thread->lightMutex);
        Light& light = thread->light;
        std::copy(v, v + 4, light.ambient);
        std::copy(v + 4, v + 8, light.diffuse);
        std::copy(v + 8, v + 12, light.specular);
        std::copy(v + 12, v + 15, light.position); // the fourth component stays
        light.linearAttenuation = v[15];
    }
    // Called after the lock's scope has ended. The application pointer is known to be set here,
    // because currentRenderThread() would have returned null otherwise.
    viewcalls::startRendering(application()->currentView);
}

// Counterpart of changeMaterial(): the values go to the first surface alone, and nothing happens
// while the list of surfaces is empty or its first entry is null.
void LightingForm::materialUpdated()
{
    GelkApplication* app = application();
    if (app == nullptr || app->surfaces.empty() || app->surfaces.front() == nullptr)
        return;
    float v[13];
    for (int i = 0; i < 13; ++i)
        v[i] = float(materialBoxes[i]->doubleValue());
    {
        GLThread* thread = currentRenderThread();
        std::unique_lock<std::mutex> lock;
        if (thread)
            lock = std::unique_lock<std::mutex>(thread->lightMutex);
        // A reference, not a copy: the assignments below change the surface's own material, and
        // must stay inside the scope of the lock.
        Material& m = app->surfaces.front()->material;
        std::copy(v, v + 4, m.ambientAndDiffuse);
        std::copy(v + 4, v + 8, m.emission);
        std::copy(v + 8, v + 12, m.specular);
        m.shininess = v[12];
    }
    viewcalls::startRendering(app->currentView);
}

void LightingForm::stackChanged()
{
}

void LightingForm::segmentationChanged()
{
}

// Ticks the window's menu action and reloads both halves at each showing, so values that changed
// while the dialog was hidden are picked up before the next edit writes the full set back.
void LightingForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowLightingAction", true);
    QDialog::showEvent(e);
    changeBulb();
    changeMaterial();
}

void LightingForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowLightingAction", false);
    QDialog::hideEvent(e);
}
