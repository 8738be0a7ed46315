// The renderer dialog of the started program: blending and view modes
// reach the current view, the stereo rows follow the mode, stereo modes
// without a stereo view are refused, and the session element round-trips.
#include "app/floatspinbox.h"
#include "app/prompter.h"
#include "tests/ui/view/loadedview.h"
#include "ui/main/mainform.h"
#include "ui/view/rendererform.h"

#include <QAction>
#include <QComboBox>
#include <QDomDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace loadfixtures;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class RendererFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->mainForm, nullptr);
        ASSERT_TRUE(dir.isValid());
        app->createRendererForm(true);
        form = app->rendererForm;
        ASSERT_NE(form, nullptr);
        view = app->currentView;
        qRegisterMetaType<GLint>("GLint");
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        if (form) {
            choose(form->cboRenderMode, 0);
            choose(form->cboMode, 0);
            form->hide();
        }
        loadedview::closeEverything();
    }

    // Chooses an entry as the user does, so that activated() is emitted.
    static void choose(QComboBox* box, int index)
    {
        if (box->currentIndex() == index) {
            emit box->activated(index); // the same entry chosen again
            return;
        }
        // Only the last step is a key press: the entries passed on the way
        // are not chosen.
        const bool down = index > box->currentIndex();
        box->setCurrentIndex(down ? index - 1 : index + 1);
        QTest::keyClick(box, down ? Qt::Key_Down : Qt::Key_Up);
    }

    GelkApplication* app = nullptr;
    RendererForm* form = nullptr;
    GelkWidget* view = nullptr;
    QTemporaryDir dir;
};

} // namespace

TEST_F(RendererFormTest, StartsInLineWithTheView)
{
    EXPECT_EQ(form->windowTitle(), "Rendering Options");
    EXPECT_EQ(form->cboMode->currentText(), "Alpha blend");
    EXPECT_EQ(form->cboRenderMode->count(), 5);
    EXPECT_EQ(form->cboFilterColors->currentText(), "Red-Green");
    EXPECT_EQ(form->cboFocalPoint->currentText(), "In front of screen");
    EXPECT_DOUBLE_EQ(form->spnEyeSeparation->doubleValue(), 0.07);
    EXPECT_FALSE(form->cboFilterColors->isVisible());
    EXPECT_TRUE(app->mainForm->windowRendering_OptionsAction->isChecked());
}

TEST_F(RendererFormTest, MaxIntensityDrawsDifferently)
{
    // Overlapping slices whose samples differ per slice: the sum of the
    // slices and their maximum give different pictures.
    const QString file = writeMTiff(dir, "layers.tif", 48, 48, 12, 40);
    ASSERT_TRUE(loadedview::loadStack({file}, LoadRequest::Texture2D));
    const QImage alpha = loadedview::grab();
    ASSERT_FALSE(alpha.isNull());
    QSignalSpy modes(view, SIGNAL(modeChanged(GLint)));
    choose(form->cboMode, 1);
    EXPECT_EQ(view->blendEquation, 0x8008u);
    ASSERT_EQ(modes.size(), 1);
    EXPECT_EQ(modes.front()[0].toInt(), 0x8008); // also to the main window's status
    const QImage maximum = loadedview::grab();
    ASSERT_EQ(maximum.size(), alpha.size());
    const QRect box = loadedview::drawnBox(alpha);
    int differing = 0;
    for (int y = box.top(); y <= box.bottom(); y += 2)
        for (int x = box.left(); x <= box.right(); x += 2)
            differing += alpha.pixel(x, y) != maximum.pixel(x, y);
    EXPECT_GT(differing, box.width() * box.height() / 16);

    // The view's own change comes back into the list.
    view->setBlendEquation(0x8006);
    EXPECT_EQ(form->cboMode->currentIndex(), 0);
}

TEST_F(RendererFormTest, ModesSetProjectionRowsAndRefuseStereo)
{
    choose(form->cboRenderMode, 4);
    EXPECT_EQ(view->viewMode, 4);
    ProjectionBounds b = view->projectionBounds;
    EXPECT_DOUBLE_EQ(b.left, -2);
    EXPECT_DOUBLE_EQ(b.top, 2);
    EXPECT_DOUBLE_EQ(b.near, -2);

    choose(form->cboRenderMode, 1);
    EXPECT_EQ(view->viewMode, 1);
    EXPECT_TRUE(form->cboFilterColors->isVisible());
    EXPECT_TRUE(form->spnEyeSeparation->isVisible());
    EXPECT_TRUE(form->txtFocalPoint->isVisible());
    b = view->projectionBounds;
    EXPECT_DOUBLE_EQ(b.left, -2); // anaglyph keeps the bounds

    choose(form->cboFilterColors, 4);
    EXPECT_EQ(view->stereoFilter, 4);
    choose(form->cboFocalPoint, 2);
    EXPECT_DOUBLE_EQ(view->camera.get().focalLength, 3.0);
    form->spnEyeSeparation->setDoubleValue(0.1);
    EXPECT_NEAR(view->camera.get().eyesep, 0.1, 1e-9);

    // No stereo buffers on this display: the view keeps its mode.
    if (app->stereoView == nullptr) {
        Prompter::Script script;
        choose(form->cboRenderMode, 2);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].kind, Prompter::Information);
        EXPECT_EQ(view->viewMode, 1);
        EXPECT_EQ(form->cboRenderMode->currentIndex(), 1);
        EXPECT_TRUE(form->cboFilterColors->isVisible());
    }

    choose(form->cboRenderMode, 0);
    EXPECT_EQ(view->viewMode, 0);
    EXPECT_FALSE(form->cboFilterColors->isVisible());
    b = view->projectionBounds;
    EXPECT_DOUBLE_EQ(b.left, -1);
    EXPECT_DOUBLE_EQ(b.right, 1);
}

TEST_F(RendererFormTest, SessionElementRoundTrips)
{
    // Every setting at its start value (another test may have changed them).
    choose(form->cboFilterColors, 2);
    choose(form->cboFocalPoint, 0);
    form->spnEyeSeparation->setDoubleValue(0.07);
    QDomDocument doc;
    const QDomElement fresh = form->saveSession(doc);
    EXPECT_EQ(fresh.attribute("name"), "rendererform");
    EXPECT_EQ(fresh.firstChildElement("blending").attribute("framebuffer"), "32774");
    const QDomElement freshMode = fresh.firstChildElement("rendermode");
    EXPECT_EQ(freshMode.attribute("mode"), "Normal");
    EXPECT_EQ(freshMode.attribute("filtercolors"), "Red-Green");
    EXPECT_EQ(freshMode.attribute("eyeseparation"), "0.07");
    EXPECT_EQ(freshMode.attribute("focalpoint"), "In front of screen");

    choose(form->cboMode, 1);
    choose(form->cboRenderMode, 1);
    choose(form->cboFilterColors, 0);
    choose(form->cboFocalPoint, 1);
    form->spnEyeSeparation->setDoubleValue(0.2);
    QDomDocument saved;
    saved.appendChild(form->saveSession(saved));
    const QString text = saved.toString();

    choose(form->cboMode, 0);
    choose(form->cboRenderMode, 0);
    choose(form->cboFilterColors, 2);
    form->spnEyeSeparation->setDoubleValue(0.07);
    QDomDocument read;
    ASSERT_TRUE(read.setContent(text));
    QDomElement e = read.documentElement();
    form->loadSession(e);
    EXPECT_EQ(form->cboMode->currentIndex(), 1);
    EXPECT_EQ(view->blendEquation, 0x8008u);
    EXPECT_EQ(view->viewMode, 1);
    EXPECT_EQ(view->stereoFilter, 0);
    EXPECT_DOUBLE_EQ(view->camera.get().focalLength, 2.0);
    EXPECT_NEAR(view->camera.get().eyesep, 0.2, 1e-9);
    EXPECT_TRUE(form->cboFilterColors->isVisible());

    // A blend equation the dialog does not offer leaves the one in force;
    // an eye separation off the steps is floored to them.
    QDomDocument bad;
    ASSERT_TRUE(bad.setContent(QString("<dialog name=\"rendererform\"><blending framebuffer=\"7\"/>"
                                       "<rendermode mode=\"Sideways\" eyeseparation=\"0.0725\"/></dialog>")));
    QDomElement b = bad.documentElement();
    form->loadSession(b);
    EXPECT_EQ(view->blendEquation, 0x8008u);
    EXPECT_EQ(form->cboMode->currentIndex(), 1);
    EXPECT_EQ(view->viewMode, 1); // an unknown mode text keeps the list
    EXPECT_NEAR(view->camera.get().eyesep, 0.07, 1e-9);
    EXPECT_EQ(form->cboFilterColors->currentText(), "Red-Green");
}
