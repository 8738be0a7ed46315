// The lighting dialog on the started program: loading the view's light and
// the first surface's material without writing them, and edits that write
// the whole light or material and ask the view for a frame.
#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "render/scene/segmentationsurface.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "tests/support/testpaths.h"
#include "tests/ui/view/analysisfixtures.h"
#include "app/floatspinbox.h"
#include "ui/main/mainform.h"
#include "ui/view/lightingform.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <cstring>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new analysis::StartedApplication);

class LightingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->currentView, nullptr);
        thread = app->currentView->renderThread;
        ASSERT_NE(thread, nullptr);
        analysis::closeAll();
        saved = std::make_unique<Light>(thread->light);
        // Through the Window item, as the user opens it (made on first use).
        app->mainForm->windowLightingAction->setChecked(false);
        app->mainForm->windowLightingAction->setChecked(true);
        form = app->lightingForm;
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        if (form)
            form->hide();
        idle();
        thread->light = *saved;
        app->glInfoWidget->makeCurrent();
        for (SegmentationSurface* s : app->surfaces)
            delete s;
        app->surfaces.clear();
        app->glInfoWidget->doneCurrent();
        analysis::closeAll();
    }

    // Waits until no pass runs once the posted events (which may start one)
    // are handled.
    void idle()
    {
        EXPECT_TRUE(analysis::waitFor([this] {
            if (thread->isRunning())
                return false;
            QCoreApplication::processEvents();
            return !thread->isRunning();
        })) << "the passes did not end";
    }

    SegmentationSurface* loadSurface(const QString& rel)
    {
        VoxelArray* stack = analysis::addStack(16, 16, 8, 1, 8, {std::vector<quint16>(16 * 16 * 8, 90)});
        idle();
        app->glInfoWidget->makeCurrent();
        auto* surface = new SegmentationSurface;
        const bool ok = surface->load(testpaths::sample(rel), stack);
        app->glInfoWidget->doneCurrent();
        EXPECT_TRUE(ok) << qPrintable(surface->errorString());
        app->surfaces.push_back(surface);
        return surface;
    }

    FloatSpinBox* spin(const char* name) { return form->findChild<FloatSpinBox*>(QString::fromLatin1(name)); }

    GelkApplication* app = nullptr;
    GLThread* thread = nullptr;
    LightingForm* form = nullptr;
    std::unique_ptr<Light> saved;
};

} // namespace

TEST_F(LightingTest, ShowsTheDefaultLightAndWritesAllOfItOnAnEdit)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Lighting Model"));
    EXPECT_TRUE(form->isVisible());
    const char* names[16] = {"spnLightAmbientRed",   "spnLightAmbientGreen",  "spnLightAmbientBlue",
                             "spnLightAmbientAlpha", "spnLightDiffuseRed",    "spnLightDiffuseGreen",
                             "spnLightDiffuseBlue",  "spnLightDiffuseAlpha",  "spnLightSpecularRed",
                             "spnLightSpecularGreen", "spnLightSpecularBlue", "spnLightSpecularAlpha",
                             "spnLightPosX",         "spnLightPosY",          "spnLightPosZ",
                             "spnLightAttenuation"};
    const double defaults[16] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.25, 0.25, 0.25, 0.25, 0, 1, 3, 0.4};
    for (int i = 0; i < 16; ++i) {
        ASSERT_NE(spin(names[i]), nullptr) << names[i];
        EXPECT_NEAR(spin(names[i])->doubleValue(), defaults[i], 1e-9) << names[i];
    }
    EXPECT_EQ(spin("spnLightPosX")->minimum(), -100);
    EXPECT_EQ(spin("spnLightPosX")->maximum(), 100);
    EXPECT_EQ(spin("spnLightAttenuation")->maximum(), 100);

    // Values between steps: shown at the nearest step, written unchanged by
    // the next edit of another box; showing writes nothing.
    form->hide();
    idle();
    thread->light.diffuse[1] = 0.29f;
    thread->light.position[1] = -2.35f;
    thread->light.position[3] = 0.75f;
    Light before = thread->light;
    form->show();
    EXPECT_EQ(std::memcmp(&before, &thread->light, sizeof(Light)), 0);
    EXPECT_EQ(spin("spnLightDiffuseGreen")->value(), 29);

    const long long frames = thread->frameCount();
    spin("spnLightSpecularBlue")->stepUp();
    EXPECT_FLOAT_EQ(thread->light.specular[2], 0.26f);
    EXPECT_FLOAT_EQ(thread->light.diffuse[1], 0.29f);
    EXPECT_FLOAT_EQ(thread->light.ambient[0], 0.5f);
    EXPECT_FLOAT_EQ(thread->light.linearAttenuation, 0.4f);
    EXPECT_FLOAT_EQ(thread->light.position[2], 3.0f);
    EXPECT_FLOAT_EQ(thread->light.position[3], 0.75f);
    EXPECT_TRUE(analysis::waitFor([&] { return thread->frameCount() > frames; }));

    spin("spnLightAttenuation")->setDoubleValue(0.8);
    EXPECT_FLOAT_EQ(thread->light.linearAttenuation, 0.8f);

    // Closing unchecks the Window item; checking it shows fresh values.
    form->close();
    EXPECT_FALSE(app->mainForm->windowLightingAction->isChecked());
    thread->light.ambient[2] = 0.125f;
    app->mainForm->windowLightingAction->setChecked(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(spin("spnLightAmbientBlue")->value(), 13);
}

TEST_F(LightingTest, MaterialOfTheFirstSurfaceOnly)
{
    // No surface: a material edit has nothing to write and is kept in its
    // box. (Whether a frame follows is not checked here: an expose of the
    // freshly shown dialog may draw one at any moment on a loaded machine.)
    idle();
    const Light light = thread->light;
    spin("spnMatShininess")->setDoubleValue(0.9);
    EXPECT_EQ(std::memcmp(&light, &thread->light, sizeof(Light)), 0); // nothing else takes the edit
    EXPECT_NEAR(spin("spnMatShininess")->doubleValue(), 0.9, 1e-9);

    GELK_REQUIRE_SAMPLE("stl/ascii_Cube.stl");
    SegmentationSurface* first = loadSurface("stl/ascii_Cube.stl");
    SegmentationSurface* second = loadSurface("stl/binary_HalfDonut.stl");
    idle();
    const Material untouched = second->material;
    // The boxes still show the old values until the dialog is shown again.
    EXPECT_NEAR(spin("spnMatShininess")->doubleValue(), 0.9, 1e-9);
    const Material loaded = first->material;
    form->hide();
    form->show();
    EXPECT_EQ(std::memcmp(&loaded, &first->material, sizeof(Material)), 0);
    const char* names[13] = {"spnMatAmbientRed",   "spnMatAmbientGreen",  "spnMatAmbientBlue",
                             "spnMatAmbientAlpha", "spnMatEmissionRed",   "spnMatEmissionGreen",
                             "spnMatEmissionBlue", "spnMatEmissionAlpha", "spnMatSpecularRed",
                             "spnMatSpecularGreen", "spnMatSpecularBlue", "spnMatSpecularAlpha",
                             "spnMatShininess"};
    const double defaults[13] = {0.75, 0, 0.75, 1, 0.5, 0, 0.5, 1, 0.25, 0.75, 0.25, 1, 0.5};
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR(spin(names[i])->doubleValue(), defaults[i], 1e-9) << names[i];

    idle();
    long long frames = thread->frameCount();
    spin("spnMatEmissionGreen")->stepUp();
    EXPECT_FLOAT_EQ(first->material.emission[1], 0.01f);
    EXPECT_FLOAT_EQ(first->material.ambientAndDiffuse[0], 0.75f);
    EXPECT_FLOAT_EQ(first->material.shininess, 0.5f);
    EXPECT_EQ(std::memcmp(&untouched, &second->material, sizeof(Material)), 0);
    EXPECT_TRUE(analysis::waitFor([&] { return thread->frameCount() > frames; }));
}

TEST_F(LightingTest, EveryBoxIsWideEnoughForEachOfItsValues)
{
    ASSERT_TRUE(testsupport::waitExposed(form));
    const QList<FloatSpinBox*> boxes = form->findChildren<FloatSpinBox*>();
    ASSERT_EQ(boxes.size(), 29);
    for (FloatSpinBox* box : boxes) {
        EXPECT_GE(box->width(), box->sizeHint().width()) << qPrintable(box->objectName());
        // The widest of the texts the box can show ("0.25" is wider than
        // the ends "0" and "1") fits its text field.
        const QLineEdit* edit = box->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        const int value = box->value();
        int widest = 0;
        QString widestText;
        for (int k = box->minimum(); k <= box->maximum(); ++k) {
            const QSignalBlocker block(box);
            box->setValue(k);
            const int w = edit->fontMetrics().horizontalAdvance(box->text());
            if (w > widest) {
                widest = w;
                widestText = box->text();
            }
        }
        const QSignalBlocker block(box);
        box->setValue(value);
        EXPECT_GE(edit->width(), widest) << qPrintable(box->objectName()) << " cannot show " << qPrintable(widestText);
    }
}
