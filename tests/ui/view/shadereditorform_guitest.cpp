// The fragment-program editor in the started program, whose view draws
// through ARB fragment programs (render mode 2 on this driver): the text and
// log shown, a text that does not compile ("shader busted!" in the view),
// recovery, and the editor never waiting for the render thread.
#include "app/gelkapp.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "tests/support/startedapp.h"
#include "ui/main/mainform.h"
#include "ui/view/shadereditorform.h"
#include "ui/view/viewgrab.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// Red text on the view: pixels far redder than green and blue.
int redPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90;
        }
    return n;
}

class ShaderEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        view = app->currentView;
        ASSERT_NE(view, nullptr);
        if (view->renderMode != RenderArbFragment && view->renderMode != RenderFloatBuffer)
            GTEST_SKIP() << "the view does not draw through fragment programs";
        testsupport::closeAllStacks();
        testsupport::addUniformStack(64, 64, 8, 1, 200);
        program = app->fragmentProgram;
        ASSERT_NE(program, nullptr);
        // The first frame with the stack generates the program.
        ASSERT_TRUE(grab().width() > 0);
        ASSERT_TRUE(program->program().startsWith("!!ARBfp1.0"));
        app->createShaderEditorForm(true);
        editor = app->shaderEditorForm;
        ASSERT_NE(editor, nullptr);
        // Nothing may cover the view whose pixels the tests read.
        app->mainForm->raise();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (editor) {
            editor->restore();
            testsupport::waitUntil([this] { return !editor->waiting(); });
            editor->hide();
        }
        testsupport::closeAllStacks();
    }
    QImage grab() { return testsupport::grabView(); }
    void waitForResult()
    {
        ASSERT_TRUE(testsupport::waitUntil([this] { return !editor->waiting(); }));
    }

    GelkApplication* app = nullptr;
    GelkWidget* view = nullptr;
    FragmentProgram* program = nullptr;
    ShaderEditorForm* editor = nullptr;
};

} // namespace

TEST_F(ShaderEditorTest, ShowsTheGeneratedProgramWithAnEmptyLog)
{
    EXPECT_EQ(editor->windowTitle(), "Secret Shader Editor");
    EXPECT_EQ(editor->objectName(), "Shader Editor");
    EXPECT_EQ(editor->btnCompile->text(), "Compile!");
    EXPECT_EQ(editor->btnRestore->text(), "Restore Original");
    EXPECT_EQ(editor->textLabel1->text(), "Errors");
    ASSERT_NE(editor->pixmapLabel1->pixmap(), nullptr);
    EXPECT_FALSE(editor->pixmapLabel1->pixmap()->isNull());
    EXPECT_TRUE(editor->txtShader->toPlainText().startsWith("!!ARBfp1.0"));
    EXPECT_EQ(editor->txtShader->toPlainText(), program->program());
    EXPECT_TRUE(editor->txbErrors->toPlainText().isEmpty());
}

TEST_F(ShaderEditorTest, ATextThatDoesNotCompileIsReportedAndRestoreRecovers)
{
    const QString generated = program->program();
    const int drawn = testsupport::drawnWidth(grab());
    ASSERT_GT(drawn, 20);
    EXPECT_EQ(redPixels(grab()), 0);

    const QString broken = "!!ARBfp1.0\nMOV result.color, nothing;\nEND\n";
    editor->txtShader->setPlainText(broken);
    QTest::mouseClick(editor->btnCompile, Qt::LeftButton);
    waitForResult();
    const QString log = editor->txbErrors->toPlainText();
    EXPECT_TRUE(log.startsWith("Error number: 0x502")) << log.toStdString();
    EXPECT_TRUE(log.contains("Error at position: ")) << log.toStdString();
    EXPECT_TRUE(log.contains("MOV result.color, nothing;"));
    EXPECT_EQ(editor->txtShader->toPlainText(), broken);
    // The view shows the notice instead of the stack; a grab still comes.
    const QImage busted = grab();
    EXPECT_GT(redPixels(busted), 20);

    // While the flag stays set, later passes retry without touching what the
    // user types in the editor.
    editor->txtShader->setPlainText("typing");
    view->startRendering();
    grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->txtShader->toPlainText(), "typing");

    QTest::mouseClick(editor->btnRestore, Qt::LeftButton);
    waitForResult();
    EXPECT_EQ(editor->txtShader->toPlainText(), generated);
    EXPECT_TRUE(editor->txbErrors->toPlainText().isEmpty());
    const QImage again = grab();
    EXPECT_EQ(redPixels(again), 0);
    EXPECT_NEAR(testsupport::drawnWidth(again), drawn, 2);
}

TEST_F(ShaderEditorTest, ACorrectTextCompilesAndEditsAreLostOnReshowing)
{
    // A program that paints every fragment green.
    const QString green = "!!ARBfp1.0\nMOV result.color, {0, 1, 0, 1};\nEND\n";
    editor->txtShader->setPlainText(green);
    QTest::mouseClick(editor->btnCompile, Qt::LeftButton);
    waitForResult();
    EXPECT_TRUE(editor->txbErrors->toPlainText().isEmpty()) << editor->txbErrors->toPlainText().toStdString();
    EXPECT_EQ(program->program(), green);
    const QImage image = grab();
    const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    EXPECT_GT(qGreen(centre), 200);
    EXPECT_LT(qRed(centre), 40);

    editor->txtShader->setPlainText("not compiled");
    editor->hide();
    editor->show();
    EXPECT_EQ(editor->txtShader->toPlainText(), green);
}

TEST_F(ShaderEditorTest, WithoutAStackTheEditorWaitsWithoutBlocking)
{
    testsupport::closeAllStacks();
    editor->txtShader->setPlainText("!!ARBfp1.0\nEND\n");
    const long long frames = view->renderThread->frameCount();
    QTest::mouseClick(editor->btnCompile, Qt::LeftButton);
    // Nothing compiles before a stack is current, and the editor keeps going:
    // the frame the click asked for is drawn, its pass has ended, and it
    // said nothing.
    EXPECT_TRUE(editor->waiting());
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return view->renderThread->frameCount() > frames && !view->renderThread->isRunning(); }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(editor->waiting());
    EXPECT_EQ(editor->txtShader->toPlainText(), "!!ARBfp1.0\nEND\n");
    // A new stack has its program generated, which replaces the edit.
    testsupport::addUniformStack(32, 32, 4, 1, 100);
    view->startRendering();
    waitForResult();
    EXPECT_EQ(editor->txtShader->toPlainText(), program->program());
    EXPECT_TRUE(program->program().startsWith("!!ARBfp1.0\n"));
}

TEST_F(ShaderEditorTest, OnAViewWithoutProgramsTheEditorShowsTheTextAsItStands)
{
    // As on the paletted-texture and unsupported-card paths, which do not
    // read the flags: nothing to wait for.
    const RenderMode mode = view->renderMode;
    const QString log = program->log();
    for (RenderMode other : {RenderMode(RenderPalettedTextures), RenderMode(RenderUnsupported)}) {
        view->renderMode = other;
        editor->txtShader->setPlainText("!!ARBfp1.0\nEND\n");
        QTest::mouseClick(editor->btnCompile, Qt::LeftButton);
        EXPECT_FALSE(editor->waiting());
        EXPECT_EQ(editor->txtShader->toPlainText(), "!!ARBfp1.0\nEND\n");
        EXPECT_EQ(program->program(), "!!ARBfp1.0\nEND\n");
        EXPECT_EQ(editor->txbErrors->toPlainText(), log);
        QTest::mouseClick(editor->btnRestore, Qt::LeftButton);
        EXPECT_FALSE(editor->waiting());
        view->renderMode = mode;
        grab(); // lets the real thread act on the flags it was given
        view->renderMode = other;
    }
    view->renderMode = mode;
}
