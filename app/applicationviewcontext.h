#pragma once
// What the view and its render thread get of the application: its render
// mutex and list lock, its stacks, its palette and key-frame lists (owned by
// the application), its flags, and the receivers of the render-thread events.
// The application installs one at construction.

#include "render/view/viewcontext.h"

#include <QMutex>

class GelkApplication;

class ApplicationViewContext : public ViewContext
{
public:
    explicit ApplicationViewContext(GelkApplication* app) : m_app(app) {}

    QMutex* renderMutex() override;
    QMutex* listMutex() override;
    int arrayCount() const override;
    int currentIndex() const override;
    VoxelArray* currentArray() const override;
    bool setCurrentIndex(int index) override;
    // Under listMutex(), as the interface asks; the application keeps it.
    std::vector<Palette*>& palettes() override;
    // The application takes the frame over.
    int appendKeyFrame(KeyFrame* frame) override;
    int keyFrameCount() override;
    bool makingMovie() const override;
    bool recording() const override;
    int flashRate() const override;
    QString watermarkText() const override;
    double secondsPerTick() const override;
    void setGrabbedImage(const QImage& image) override;
    QImage grabbedImage() const override;
    QObject* applicationObject() override;
    QObject* viewDialog() override;
    QObject* stackManager() override;
    void showHelpPage(const QString& page) override;

private:
    GelkApplication* m_app;
    mutable QMutex m_grabMutex;
};
