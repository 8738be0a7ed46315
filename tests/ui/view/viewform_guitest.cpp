// The view dialog as the application makes it, wired to the real view and
// its render thread: boxes that follow a spinning view, the face-on
// buttons, the preserve-ratio rule for the stack's scale, the colours with
// the frame they give, the scale-bar dialog, and the session element.
#include "tests/ui/view/viewdialogfixture.h"
#include "app/floatspinbox.h"
#include "render/view/framedrawing.h"
#include "render/view/rotationevent.h"
#include "ui/view/scalebarform.h"
#include "ui/main/mainform.h"
#include "ui/view/viewform.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <set>

using viewdialogtest::Fixture;
using viewdialogtest::waitFor;

namespace {

// Works the application's view dialog against the real view: input goes in through boxes, buttons,
// events and session elements, and the outcome is read from the boxes, the view's fields or a
// grabbed frame. The render thread turns the view by itself and reports back through events, so
// tests wait with waitFor() for what it sends and stop rendering before reading a pose it could
// still change. Dialog and view are shared by all these tests. Setup therefore resets the pose and
// the check boxes, and tests that change colours or the scale bar put back values later ones start
// from.
class ViewFormTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // An ASSERT in the base setup leaves only that function. Without this check the lines
        // below would go on with a null view.
        if (HasFatalFailure())
            return;
        form = app->viewForm;
        ASSERT_NE(form, nullptr);
        view->resetView();
        // The dialog keeps its check boxes from one test to the next, so each test starts with
        // them off.
        form->chkScaleAspectRatio->setChecked(false);
        form->chkBoundingBox->setChecked(false);
        form->chkScaleBar->setChecked(false);
    }
    // As a vector, the three angles can be compared and printed in one expectation.
    std::vector<double> rotationBoxes() const
    {
        return {form->xRotation->doubleValue(), form->yRotation->doubleValue(), form->zRotation->doubleValue()};
    }
    ViewForm* form = nullptr;
};

} // namespace

TEST_F(ViewFormTest, RotationsAreShownWithinAFullTurnCutToTheStep)
{
    EXPECT_EQ(form->windowTitle(), "View");
    // Angles too large for whole turns to be taken off one by one, and no
    // angle at all, still land within a turn.
    struct Extreme { double in, shown; };
    // 1e7 + 12 is 27777 full turns, 9999720 degrees, plus 292.
    const Extreme extremes[] = {{1e300, 360}, {-1e300, 0}, {1e7 + 12, 292},
                                {std::numeric_limits<double>::infinity(), 0}, {std::nan(""), 0}};
    for (const Extreme& x : extremes)
        EXPECT_EQ(viewDialogAngle(x.in), x.shown) << x.in;
    struct Row { double in[3]; double shown[3]; };
    // Whole positive turns show as 360, not 0: 720 gives 360, while -360 and 0 give 0. Tenths are
    // cut, not rounded: 45.67 becomes 45.6, and -0.05 is first lifted to 359.95 and then cut to
    // 359.9.
    const Row rows[] = {
        {{370, -30, 720}, {10, 330, 360}},
        {{-360, 360, 0}, {0, 360, 0}},
        {{45.67, -0.05, 1e7 + 12}, {45.6, 359.9, 292}},
    };
    for (const Row& r : rows) {
        form->rotationChanged(r.in[0], r.in[1], r.in[2]);
        const std::vector<double> shown = rotationBoxes();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(shown[size_t(i)], r.shown[i], 1e-9) << r.in[i];
    }
    // A rotation event from the render thread is shown the same way.
    RotationEvent e(370, 0, 0);
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack.
    QCoreApplication::sendEvent(form, &e);
    EXPECT_NEAR(form->xRotation->doubleValue(), 10, 1e-9);
    // The "Mode" choice changes nothing.
    form->comboBox1->setCurrentIndex(0);
    EXPECT_NEAR(form->xRotation->doubleValue(), 10, 1e-9);
}

TEST_F(ViewFormTest, BoxesFollowASpinningViewAndYZStopsItFaceOn)
{
    addPlain(16, 1, GL_TEXTURE_3D);
    // Moves the stack off centre, so that the zero translation expected after the face-on click
    // can only come from that click.
    view->changeVoxelTranslation(0.25, -0.5, 0);
    std::set<double> seen;
    bool inRange = true;
    view->spin[1] = 7;
    view->startRendering();
    // waitFor() processes the events that carry the angles to the boxes. Five different x values
    // show that the boxes follow, and the range is checked at every poll, not just at the end.
    ASSERT_TRUE(waitFor([&] {
        for (double a : rotationBoxes())
            inRange = inRange && a >= 0.0 && a <= 360.0;
        seen.insert(form->xRotation->doubleValue()); // a vertical spin turns about x
        return seen.size() >= 5;
    })) << "the rotation boxes did not follow the spinning view";
    EXPECT_TRUE(inRange);

    // A scale edit while the view spins is written between frames (under the
    // render mutex) and the spin goes on.
    VoxelArray* s = app->currentArray();
    form->xScale->setDoubleValue(1.5);
    EXPECT_EQ(s->scale[0], 1.5);
    EXPECT_EQ(view->spin[1], 7);
    // Values from before the edit must not count; three new ones need a spin that is still
    // running.
    seen.clear();
    ASSERT_TRUE(waitFor([&] {
        seen.insert(form->xRotation->doubleValue()); // a vertical spin turns about x
        return seen.size() >= 3;
    })) << "the spin ended with the scale edit";

    // Taken before the click, so that frames drawn after it can be told from earlier ones.
    const long long framesBefore = view->renderThread->frameCount();
    form->btnYZ->click();
    // The thread may still be running to draw the new pose. Only running with a spin left would be
    // wrong.
    EXPECT_FALSE(view->renderThread->isRunning() && view->spin[1] != 0);
    EXPECT_EQ(view->spin[1], 0);
    // No events are processed between the click and this line, so the click itself must have set
    // the boxes.
    EXPECT_EQ(rotationBoxes(), std::vector<double>({0, 90, 0}));
    EXPECT_EQ(form->xTranslation->doubleValue(), 0.0);
    EXPECT_EQ(form->yTranslation->doubleValue(), 0.0);
    // Frames drawn after the click leave the view exactly there: the pass
    // that draws them has ended (a spinning one never would).
    EXPECT_TRUE(waitFor([&] {
        return view->renderThread->frameCount() > framesBefore && !view->renderThread->isRunning();
    })) << "the view still spins";
    // With the thread stopped, nothing else writes the pose while it is read.
    view->stopRendering();
    EXPECT_EQ(view->rotation[0], 0.0);
    EXPECT_EQ(view->rotation[1], 90.0);
    EXPECT_EQ(view->rotation[2], 0.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view->translation[i], 0.0);
    form->btnXZ->click();
    EXPECT_EQ(rotationBoxes(), std::vector<double>({90, 0, 0}));
    EXPECT_EQ(view->rotation[0], 90.0);
}

TEST_F(ViewFormTest, PreserveKeepsTheReferenceRatioOfTheStacksScale)
{
    // Without a stack only the check box changes.
    form->chkScaleAspectRatio->setChecked(true);
    form->chkScaleAspectRatio->setChecked(false);
    VoxelArray* a = addPlain(8, 1, GL_TEXTURE_3D);
    EXPECT_FALSE(form->chkScaleAspectRatio->isChecked());
    form->zScale->setDoubleValue(2);
    EXPECT_EQ(a->scale[2], 2.0);
    // Switching the box on takes the scale of that moment, 1 : 1 : 2, as the reference. Setting x
    // to 2 then doubles the others as well, to 2 and 4.
    form->chkScaleAspectRatio->setChecked(true);
    EXPECT_TRUE(a->preserveScale);
    form->xScale->setDoubleValue(2);
    EXPECT_EQ(a->scale[0], 2.0);
    EXPECT_EQ(a->scale[1], 2.0);
    EXPECT_EQ(a->scale[2], 4.0);
    EXPECT_EQ(form->yScale->doubleValue(), 2.0);
    EXPECT_EQ(form->zScale->doubleValue(), 4.0);

    // The same start of 1, 1, 2 and the same edit, but with the box off: y and z stay as they are.
    form->chkScaleAspectRatio->setChecked(false);
    form->xScale->setDoubleValue(1);
    form->yScale->setDoubleValue(1);
    form->zScale->setDoubleValue(2);
    form->xScale->setDoubleValue(2);
    EXPECT_EQ(a->scale[0], 2.0);
    EXPECT_EQ(a->scale[1], 1.0);
    EXPECT_EQ(a->scale[2], 2.0);

    // Another stack shows its own scale and flag; rotation and window stay.
    VoxelArray* b = addPlain(8, 1, GL_TEXTURE_3D);
    view->changeVoxelRotation(30, 40, 50);
    // The rotation reaches the boxes through an event, so it has to be waited for before the
    // stacks are switched.
    ASSERT_TRUE(waitFor([&] { return rotationBoxes() == std::vector<double>({30, 40, 50}); }));
    const int width = form->windowWidth->value();
    // Scale and flag are written past the dialog, which cannot know them until it reads the stack
    // again. The direct call to currentArrayChanged() makes it do so, whether or not
    // setCurrentIndex() reports a change.
    b->scale[1] = 3;
    b->preserveScale = true;
    app->setCurrentIndex(1);
    QCoreApplication::processEvents();
    form->currentArrayChanged();
    EXPECT_TRUE(form->chkScaleAspectRatio->isChecked());
    EXPECT_EQ(form->yScale->doubleValue(), 3.0);
    EXPECT_EQ(rotationBoxes(), std::vector<double>({30, 40, 50}));
    EXPECT_EQ(form->windowWidth->value(), width);
    (void)a;
}

TEST_F(ViewFormTest, WindowBoxesShowTheViewAndAskForNewSizes)
{
    QSignalSpy asked(form, &ViewForm::changeWindowDimensions);
    // A size reported by the view fills the boxes without asking for a new size. Otherwise view
    // and dialog would keep answering each other.
    form->WindowDimensionsChanged(300, 200);
    EXPECT_EQ(form->windowWidth->value(), 300);
    EXPECT_EQ(asked.count(), 0);
    form->WindowDimensionsChanged(100000, 200); // wider than the desktop: shown at the box's maximum
    EXPECT_EQ(form->windowWidth->value(), form->windowWidth->maximum());
    EXPECT_LE(form->windowWidth->maximum(), 100000);
    form->windowHeight->setValue(240);
    ASSERT_EQ(asked.count(), 1);
    // The signal carries width, then height, so argument 1 is the height.
    EXPECT_EQ(asked.at(0).at(1).toInt(), 240);
}

TEST_F(ViewFormTest, BackgroundColourReachesTheFrameAndCancelChangesNothing)
{
    addPlain(8, 1, GL_TEXTURE_3D);
    const QColor before = view->backgroundColor.get();
    Prompter::Script script;
    // With no answer queued, the prompt counts as cancelled.
    form->btnBGColor->click(); // cancelled
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "Background Color");
    EXPECT_EQ(view->backgroundColor.get(), before);
    // The script hands the colour over as text, in the same kind of answer that serves for file
    // names.
    script.queue(Prompter::Answer::file("#204060"));
    form->btnBGColor->click();
    EXPECT_EQ(view->backgroundColor.get(), QColor(0x20, 0x40, 0x60));
    // The volume moved out of sight: the frame is the background alone.
    view->changeVoxelTranslation(50, 50, 0);
    const QImage frame = grab();
    ASSERT_FALSE(frame.isNull());
    int background = 0;
    // Each comparison adds 0 or 1, so the sum equals the pixel count only if no pixel differs.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            background += QColor(frame.pixel(x, y)) == QColor(0x20, 0x40, 0x60);
    EXPECT_EQ(background, frame.width() * frame.height()) << qPrintable(QColor(frame.pixel(1, 1)).name());
    // The button's icon shows the chosen colour too.
    EXPECT_EQ(form->btnBGColor->icon().pixmap(20, 10).toImage().pixelColor(5, 5), QColor(0x20, 0x40, 0x60));
    // The bounding-box colour while the box is hidden: stored, no redraw needed.
    script.queue(Prompter::Answer::file("#ff8000"));
    form->btnColor->click();
    EXPECT_EQ(view->boxColor.get(), QColor(0xff, 0x80, 0x00));
    form->chkBoundingBox->setChecked(true);
    EXPECT_TRUE(view->boundingBoxVisible);
    // The colour is written straight to the view here, so clearColorChanged is raised by hand
    // along with it.
    view->backgroundColor = QColor(Qt::black);
    view->renderThread->clearColorChanged = true;
}

TEST_F(ViewFormTest, ScaleBarButtonNeedsAStackAndTakesTheDialogsChoice)
{
    form->btnScaleColor->click(); // no stack: nothing opens
    EXPECT_EQ(form->findChild<ScaleBarForm*>(), nullptr);
    VoxelArray* s = addPlain(8, 1, GL_TEXTURE_3D);
    // A known voxel size; the dialog disables its size box without one.
    s->attributes->dimX = 0.2;
    bool seen = false;
    // The dialog is modal, so click() does not return until it closes. The timer has to be set
    // first; it fires inside the dialog's own event loop and works the dialog from there.
    QTimer::singleShot(0, [&] {
        auto* bar = form->findChild<ScaleBarForm*>(QStringLiteral("Scale Bar"));
        // If the dialog is not found, seen stays false and the test fails below.
        if (bar == nullptr)
            return;
        seen = bar->isModal();
        bar->rdUR->setChecked(true);
        bar->accept();
    });
    form->btnScaleColor->click();
    EXPECT_TRUE(seen);
    // The upper right button stands for corner 2.
    EXPECT_EQ(view->scaleBarCorner, 2);
    EXPECT_EQ(form->findChild<ScaleBarForm*>(), nullptr); // deleted after use
    view->scaleBarCorner = 3;
}

TEST_F(ViewFormTest, SessionElementRestoresTheViewState)
{
    // Finer than the boxes' steps on purpose: the element keeps 12.34, but loading gives 12.3, and
    // 0.125 comes back as 0.12.
    view->changeVoxelRotation(12.34, 0, 300);
    view->changeVoxelTranslation(0.125, -1, 0);
    view->backgroundColor = QColor(10, 20, 30);
    view->boxColor = QColor(1, 2, 3);
    view->boundingBoxVisible = true;
    view->scaleBarColor = QColor(200, 100, 50);
    view->scaleBarVisible = true;
    view->scaleBarCorner = 4;
    view->scaleBarLength = 0.75;
    QDomDocument doc;
    QDomElement e = form->saveSession(doc);
    EXPECT_EQ(e.attribute("name"), "viewform");
    EXPECT_EQ(e.firstChildElement("rotation").attribute("x"), "12.34");
    EXPECT_EQ(e.firstChildElement("scalebar").attribute("barsize"), "0.75");
    EXPECT_EQ(e.firstChildElement("window").attribute("width"), QString::number(view->width()));

    // Pose, background, box colour and visibility now differ from what was saved, so a load that
    // skipped one of them would show.
    view->resetView();
    view->backgroundColor = QColor(Qt::black);
    view->boxColor = QColor(Qt::blue);
    view->boundingBoxVisible = false;
    view->scaleBarVisible = false;
    form->chkBoundingBox->setChecked(false);
    form->chkScaleBar->setChecked(false);
    form->loadSession(e);
    // Loading can set the view drawing again; the fields are read with the thread stopped.
    view->stopRendering();
    EXPECT_NEAR(view->rotation[0], 12.3, 1e-9);
    EXPECT_NEAR(view->rotation[2], 300, 1e-9);
    EXPECT_NEAR(view->translation[0], 0.12, 1e-9);
    EXPECT_NEAR(view->translation[1], -1, 1e-9);
    EXPECT_EQ(view->backgroundColor.get(), QColor(10, 20, 30));
    EXPECT_EQ(view->boxColor.get(), QColor(1, 2, 3));
    EXPECT_TRUE(view->boundingBoxVisible);
    EXPECT_TRUE(view->scaleBarVisible);
    EXPECT_EQ(view->scaleBarCorner, 4);
    EXPECT_EQ(view->scaleBarLength, 0.75);

    // Children without attributes take the read defaults; a missing window stays.
    const int width = view->width();
    QDomDocument bare;
    // The scale bar falls back to black, hidden, corner 0 and length 0.3, the box to blue and
    // hidden. With no window element the width stays as it was.
    bare.setContent(QStringLiteral("<dialog name=\"viewform\"><scalebar/><boundingbox/></dialog>"));
    QDomElement b = bare.documentElement();
    form->loadSession(b);
    EXPECT_EQ(view->scaleBarColor.get(), QColor(0, 0, 0));
    EXPECT_FALSE(view->scaleBarVisible);
    EXPECT_EQ(view->scaleBarCorner, 0);
    EXPECT_EQ(view->scaleBarLength, 0.3);
    EXPECT_EQ(view->boxColor.get(), QColor(0, 0, 255));
    EXPECT_FALSE(view->boundingBoxVisible);
    EXPECT_EQ(view->width(), width);
    view->scaleBarCorner = 3;
    view->scaleBarColor = QColor(Qt::white);
    view->backgroundColor = QColor(Qt::black);
}

// ------------------------------------------------------------ scale-bar dialog

TEST_F(ViewFormTest, ScaleBarDialogConvertsBetweenMicrometresAndViewUnits)
{
    VoxelArray* s = add(300, 4, 2, 1, GL_TEXTURE_3D, [](int, int, int, int) { return 10; });
    s->attributes->dimX = 0.2;
    view->scaleBarCorner = 3;
    view->scaleBarLength = 0.3;
    struct Row { double scale; double lengthIn; double dim; double shown, low, high; };
    // At scale 1 a view unit is 256 voxels * 0.2 = 51.2 µm, the upper limit; the lower one is 0.3
    // units, 15.36 cut to 15.3. Scale 2 halves both: 25.6, and 7.68 cut to 7.6.
    const Row rows[] = {
        {1, 0.3, 0.2, 15.3, 15.3, 51.2},
        {2, 0.3, 0.2, 7.6, 7.6, 25.6},
        {1, 2.0, 0.2, 51.2, 15.3, 51.2}, // longer than 1 view unit: the box's maximum
    };
    for (const Row& r : rows) {
        s->scale[0] = r.scale;
        view->scaleBarLength = r.lengthIn;
        // A new dialog for every row, since each has to start from the scale and length just set.
        ScaleBarForm bar(form, "Scale Bar", true);
        bar.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(bar.spnSize->isEnabled());
        EXPECT_NEAR(bar.spnSize->doubleValue(), r.shown, 1e-9);
        EXPECT_NEAR(bar.spnSize->doubleMinValue(), r.low, 1e-9);
        EXPECT_NEAR(bar.spnSize->doubleMaxValue(), r.high, 1e-9);
        // The small margin allows for rounding when the micrometres are divided back into view
        // units.
        EXPECT_LE(bar.getSize(), 1.0 + 1e-12);
        EXPECT_EQ(bar.location(), 3);
    }
    s->scale[0] = 1;
    view->scaleBarLength = 0.3;
    {
        ScaleBarForm bar(form, "Scale Bar", true);
        bar.show();
        QCoreApplication::processEvents();
        // The size follows from the value shown, not from the view's 0.3: 15.3 / 51.2 =
        // 0.298828125. In the same way 25.6 / 51.2 gives 0.5.
        EXPECT_DOUBLE_EQ(bar.getSize(), 0.298828125);
        bar.spnSize->setDoubleValue(25.6);
        EXPECT_DOUBLE_EQ(bar.getSize(), 0.5);
        EXPECT_EQ(bar.getColor(), view->scaleBarColor.get());
        Prompter::Script script;
        bar.btnScaleColor->click(); // cancelled: the colour stays
        EXPECT_EQ(bar.getColor(), view->scaleBarColor.get());
        script.queue(Prompter::Answer::file("#00ff00"));
        bar.btnScaleColor->click();
        EXPECT_EQ(bar.getColor(), QColor(0, 255, 0));
        // The second prompt, after the cancelled one. Picking green changed only the dialog's
        // colour; the view still has its own.
        EXPECT_EQ(script.asked()[1].text, view->scaleBarColor.get().name()); // starts from the view's colour
    }
    // A corner of 0 keeps "Lower Left"; an unknown voxel size disables the box.
    s->attributes->dimX = -1;
    view->scaleBarCorner = 0;
    view->scaleBarLength = 0.8;
    ScaleBarForm bar(form, "Scale Bar", true);
    bar.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.spnSize->isEnabled());
    EXPECT_EQ(bar.location(), 3);
    // Without a voxel size there is nothing to convert, and the dialog gives 0.3 whatever the view
    // holds, here 0.8.
    EXPECT_EQ(bar.getSize(), 0.3);
    view->scaleBarCorner = 3;
    view->scaleBarLength = 0.3;
}

TEST_F(ViewFormTest, ScaleBarSetInTheDialogIsLabelledAndDrawnAtThatLength)
{
    // Narrower than it is tall: its padded width is not its longest axis.
    VoxelArray* s = add(256, 512, 4, 1, GL_TEXTURE_3D, [](int, int, int, int) { return 200; });
    s->attributes->dimX = 0.2; // 51.2 µm across
    // Unrotated, the stack's x axis lies along the pixel rows, so bar and stack can both be
    // measured by counting along a row.
    view->changeVoxelRotation(0, 0, 0);
    view->scaleBarColor = QColor(0, 255, 0);
    view->scaleBarCorner = 3;
    view->scaleBarLength = 0.3;
    form->chkScaleBar->setChecked(true);
    QTimer::singleShot(0, [&] {
        if (auto* bar = form->findChild<ScaleBarForm*>(QStringLiteral("Scale Bar"))) {
            bar->spnSize->setDoubleValue(20);
            bar->accept();
        }
    });
    form->btnScaleColor->click();
    const double length = view->scaleBarLength;
    // Converts the stored length back to micrometres with the drawing code's own functions; it
    // must come out as the 20 entered in the dialog.
    const QString label = framedrawing::scaleBarLabel(framedrawing::scaleBarMicrometres(*s, length));
    EXPECT_EQ(label, QString::fromUtf8("20 \u00b5m")) << qPrintable(label);

    // On the frame the bar spans 20 of the stack's 51.2 µm.
    const QImage frame = grab();
    ASSERT_FALSE(frame.isNull());
    // The bar's length is the largest number of pure green pixels found in any one row.
    int bar = 0;
    for (int y = 0; y < frame.height(); ++y) {
        int green = 0;
        for (int x = 0; x < frame.width(); ++x)
            green += frame.pixel(x, y) == qRgb(0, 255, 0);
        bar = std::max(bar, green);
    }
    int stack = 0;
    // Counts bright pixels in the middle row. The green of the bar would pass as well, with a grey
    // of 127, but the bar sits in the lower left corner, away from this row.
    for (int x = 0; x < frame.width(); ++x)
        stack += qGray(frame.pixel(x, frame.height() / 2)) > 100;
    // With more than 50 pixels across, one pixel is less than 0.02 of the width, within the 0.03
    // allowed below.
    ASSERT_GT(stack, 50);
    EXPECT_NEAR(double(bar) / stack, 20 / 51.2, 0.03) << bar << " of " << stack << " pixels";
    form->chkScaleBar->setChecked(false);
    view->scaleBarLength = 0.3;
    view->scaleBarColor = QColor(Qt::white);
}

TEST_F(ViewFormTest, TypedWindowSizesAndSessionSizesAreTheViewsSize)
{
    MainForm* main = app->mainForm;
    // The window is shared with other tests, so it is hidden again at the end if it was hidden
    // before.
    const bool wasShown = main->isVisible();
    main->show();
    ASSERT_TRUE(testsupport::waitExposed(main));
    app->mainForm->windowViewAction->setChecked(true);
    ASSERT_TRUE(form->isVisible());
    // A size typed into a box and ended with Enter, or a session's window
    // element; the view takes exactly that size.
    auto type = [](QSpinBox* box, int value) {
        box->setFocus();
        // Selecting the old number makes the typed digits replace it instead of being added to it.
        box->selectAll();
        QTest::keyClicks(box, QString::number(value));
        QTest::keyClick(box, Qt::Key_Return);
    };
    auto session = [&](int w, int h) {
        QDomDocument doc;
        doc.setContent(QStringLiteral("<dialog name=\"viewform\"><window width=\"%1\" height=\"%2\" preserve=\"0\"/>"
                                      "</dialog>")
                           .arg(w)
                           .arg(h));
        QDomElement e = doc.documentElement();
        form->loadSession(e);
    };
    struct Step { QSpinBox* box; int w, h; };
    // A null box means a session with both sizes. Otherwise only the size belonging to the box is
    // used and the other entry is ignored: the 300 typed as height after 512 x 512 should give 512
    // x 300.
    const Step steps[] = {
        {nullptr, 512, 512}, {nullptr, 150, 512}, {form->windowWidth, 400, 512}, {form->windowWidth, 512, 512},
        {form->windowHeight, 300, 300}, {nullptr, 300, 260}, {form->windowHeight, 640, 640}, {nullptr, 512, 512},
    };
    for (const Step& s : steps) {
        // Worked out before the change, because the side not typed is expected to keep the view's
        // present size.
        const QSize asked = s.box == nullptr ? QSize(s.w, s.h)
                                             : QSize(s.box == form->windowWidth ? s.w : view->width(),
                                                     s.box == form->windowHeight ? s.h : view->height());
        if (s.box == nullptr)
            session(s.w, s.h);
        else
            type(s.box, s.box == form->windowWidth ? s.w : s.h);
        // The new size may need a round of events through the window's layout, so it is waited
        // for; the boxes must then agree with the view.
        EXPECT_TRUE(waitFor([&] { return view->size() == asked; }))
            << "asked " << asked.width() << "x" << asked.height() << ", view " << view->width() << "x"
            << view->height() << ", window " << main->width() << "x" << main->height();
        EXPECT_EQ(form->windowWidth->value(), view->width());
        EXPECT_EQ(form->windowHeight->value(), view->height());
    }
    app->mainForm->windowViewAction->setChecked(false);
    if (!wasShown)
        main->hide();
}
