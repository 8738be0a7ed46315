// The application's off-screen buffers and outputs with a real GL context:
// a buffer shares the first context's textures, reads back at its own size
// with the top row on top, refuses sizes past the driver's limits, hands the
// caller's context back; every output empties the grabbed image, and
// printing goes to a PDF file or is cancelled.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/gl/glinfowidget.h"
#include "render/gl/pbuffer.h"
#include "tests/render/glcontext.h"
#include "tests/support/addressspacelimit.h"

#include <QFile>
#include <QOpenGLContext>
#include <QTemporaryDir>
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

class StillImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        if (app->glInfoWidget == nullptr)
            ASSERT_TRUE(app->probeCapabilities());
        app->probeWindowSystemExtensions();
        app->glInfoWidget->makeCurrent();
        ASSERT_TRUE(PBuffer::loadEntryPoints());
        savedUse = app->usePbuffers;
        app->usePbuffers = 1;
        app->grabbedImage = QImage();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        app->usePbuffers = savedUse;
        app->grabbedImage = QImage();
    }

    GelkApplication* app = nullptr;
    int savedUse = 0;
    QTemporaryDir dir;
};

void fillRect(float x0, float y0, float x1, float y1, float r, float g, float b)
{
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

} // namespace

TEST_F(StillImageTest, BufferSharesTexturesAndReadsBackTopRowFirst)
{
    ASSERT_TRUE(app->hasPbuffer());
    ASSERT_TRUE(app->pbuffersUsable());
    // A green texture made in the first context.
    QOpenGLContext* first = QOpenGLContext::currentContext();
    ASSERT_NE(first, nullptr);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char green[4] = {0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glFinish();

    std::unique_ptr<PBuffer> buffer(app->makePbuffer(100, 50));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width(), 100);
    EXPECT_EQ(buffer->height(), 50);
    EXPECT_EQ(QOpenGLContext::currentContext(), first);

    buffer->Activate(nullptr);
    ASSERT_TRUE(buffer->isActive());
    EXPECT_NE(QOpenGLContext::currentContext(), first);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 100, 0, 50, -1, 1); // y up: row 49 of GL is the top
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    fillRect(0, 49, 100, 50, 1, 0, 0);  // the top row red
    fillRect(0, 0, 100, 1, 0, 0, 1);    // the bottom row blue
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    fillRect(40, 10, 60, 40, 1, 1, 1); // the shared texture
    glDisable(GL_TEXTURE_2D);
    glFinish();

    ASSERT_TRUE(app->captureFrame(buffer.get(), "Could not allocate memory for buffer", testsupport::HangGuardMs));
    const QImage image = app->grabbedImage;
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(99, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(50, 49), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(50, 25), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(20, 25), qRgb(0, 0, 0));

    buffer->Deactivate();
    EXPECT_FALSE(buffer->isActive());
    EXPECT_EQ(QOpenGLContext::currentContext(), first);
    buffer->Deactivate(); // a second time: nothing
    EXPECT_EQ(QOpenGLContext::currentContext(), first);
    glDeleteTextures(1, &texture);
}

// A read-back whose picture finds no memory (the address space runs out
// after the read-back block) is said with the frame's size, and the program
// goes on: with the memory back, the next capture reads the frame.
TEST_F(StillImageTest, AReadBackWithoutRoomForItsPictureIsSaid)
{
    ASSERT_TRUE(app->pbuffersUsable());
    constexpr int W = 2000, H = 1600;
    std::unique_ptr<PBuffer> buffer(app->makePbuffer(W, H));
    ASSERT_NE(buffer, nullptr);
    buffer->Activate(nullptr);
    ASSERT_TRUE(buffer->isActive());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    app->grabbedImage = QImage();
    const rlim_t block = rlim_t(W) * H * 4;
    {
        // Room for one frame-sized block and a little, not for two.
        const testsupport::NoRoomForThreads room(block + (rlim_t(1) << 20));
        ASSERT_TRUE(room.set());
        EXPECT_FALSE(app->captureFrame(buffer.get(), "Could not allocate memory for buffer"));
    }
    EXPECT_TRUE(app->grabbedImage.isNull());
    EXPECT_TRUE(app->imageErrorString().contains("Could not allocate memory for buffer: a frame of 2000 x 1600 pixels"))
        << qPrintable(app->imageErrorString());

    ASSERT_TRUE(app->captureFrame(buffer.get(), "Could not allocate memory for buffer", testsupport::HangGuardMs));
    ASSERT_EQ(app->grabbedImage.size(), QSize(W, H));
    EXPECT_EQ(app->grabbedImage.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(app->grabbedImage.pixel(W - 1, H - 1), qRgb(0, 255, 0));
    app->grabbedImage = QImage();
    buffer->Deactivate();
}

TEST_F(StillImageTest, SizesTheDriverRefusesGiveNoBuffer)
{
    gltest::MessageCatcher catcher;
    // 10000 inches at 2400 per inch, a zero size, and one past the limit.
    EXPECT_EQ(app->makePbuffer(24000000, 24000000), nullptr);
    EXPECT_TRUE(catcher.contains("Massively screwed"));
    EXPECT_TRUE(catcher.contains("exceeds the driver's limit"));
    PBuffer kit;
    EXPECT_FALSE(kit.initialise(0, 10, false, true));
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    EXPECT_FALSE(kit.initialise(limit + 1, 1, false, true));
    EXPECT_FALSE(kit.errorString().isEmpty());
    EXPECT_EQ(QOpenGLContext::currentContext(), app->glInfoWidget->context()->contextHandle());
}

TEST_F(StillImageTest, WithoutUsableBuffersOrViewNothingIsCaptured)
{
    app->usePbuffers = 0;
    EXPECT_FALSE(app->pbuffersUsable());
    // No view to grab from: no wait, no image.
    GelkWidget* view = app->currentView;
    app->currentView = nullptr;
    EXPECT_FALSE(app->captureFrame(nullptr, "Could not allocate memory for buffer"));
    app->currentView = view;
    EXPECT_TRUE(app->grabbedImage.isNull());
}

TEST_F(StillImageTest, EveryOutputEmptiesTheGrabbedImage)
{
    QImage frame(64, 32, QImage::Format_RGB32);
    frame.fill(qRgb(10, 200, 30));
    const QString locked = dir.filePath("no/such/folder/x");
    struct Output
    {
        const char* name;
        std::function<bool(const QString&)> write;
    } outputs[] = {{"png", [&](const QString& f) { return app->savePng(f, 72); }},
                   {"tif", [&](const QString& f) { return app->saveTiff(f, 72); }},
                   {"raw", [&](const QString& f) { return app->saveRaw(f); }}};
    for (const Output& o : outputs) {
        app->grabbedImage = frame;
        EXPECT_TRUE(o.write(dir.filePath(QStringLiteral("ok.") + o.name))) << o.name;
        EXPECT_TRUE(app->grabbedImage.isNull());
        app->grabbedImage = frame;
        const QString bad = locked + "." + o.name;
        EXPECT_FALSE(o.write(bad)) << o.name;
        EXPECT_TRUE(app->imageErrorString().contains(bad)) << qPrintable(app->imageErrorString());
        EXPECT_TRUE(app->grabbedImage.isNull());
    }
}

TEST_F(StillImageTest, PrintingGoesToThePrinterChosenOrIsCancelled)
{
    QImage frame(64, 32, QImage::Format_RGB32);
    frame.fill(qRgb(200, 20, 20));
    const QString pdf = dir.filePath("page.pdf");
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(pdf));
        app->grabbedImage = frame;
        EXPECT_TRUE(app->printImage()) << qPrintable(app->imageErrorString());
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].kind, Prompter::PrinterSetup);
        EXPECT_TRUE(app->grabbedImage.isNull());
    }
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(5), QByteArray("%PDF-"));
    file.close();
    QFile::remove(pdf);
    {
        Prompter::Script script; // no answer: the user cancels
        app->grabbedImage = frame;
        EXPECT_FALSE(app->printImage());
        EXPECT_TRUE(app->grabbedImage.isNull());
        EXPECT_FALSE(QFile::exists(pdf));
    }
}
