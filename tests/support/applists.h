#pragma once
// Objects that a test puts into the application's lists (stacks, palettes,
// key frames). The test hands each object over; the fixture takes it out of
// the list again and deletes it in TearDown, also after a failed assertion,
// so that no later test finds a pointer to a dead object in the application.
//
// Every reach into the application's lists from the tests is in this file.
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/view/keyframe.h"
#include "render/volume/voxelarray.h"

#include <QMutexLocker>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace testsupport {

class AppLists
{
public:
    AppLists() = default;
    AppLists(const AppLists&) = delete;
    AppLists& operator=(const AppLists&) = delete;
    ~AppLists() { clear(); }

    // Appends to the application's stack list; returns the object, which
    // stays alive until clear().
    VoxelArray* addArray(std::unique_ptr<VoxelArray> array)
    {
        VoxelArray* raw = keep(m_arrays, std::move(array));
        application()->arrays.push_back(raw);
        return raw;
    }

    Palette* addPalette(std::unique_ptr<Palette> palette)
    {
        Palette* raw = keep(m_palettes, std::move(palette));
        GelkApplication* app = application();
        QMutexLocker lock(&app->listMutex);
        app->palettes.push_back(raw);
        return raw;
    }

    KeyFrame* addKeyFrame(std::unique_ptr<KeyFrame> frame)
    {
        KeyFrame* raw = keep(m_keyFrames, std::move(frame));
        GelkApplication* app = application();
        QMutexLocker lock(&app->listMutex);
        app->keyFrames.push_back(raw);
        return raw;
    }

    // Takes every object added here out of the application's lists and
    // deletes it. The current index is left as it is.
    void clear()
    {
        GelkApplication* app = application();
        if (app == nullptr)
            return;
        drop(app->arrays, m_arrays);
        {
            QMutexLocker lock(&app->listMutex);
            drop(app->palettes, m_palettes);
            drop(app->keyFrames, m_keyFrames);
        }
        m_arrays.clear();
        m_palettes.clear();
        m_keyFrames.clear();
    }

private:
    template <class T>
    static T* keep(std::vector<std::unique_ptr<T>>& owned, std::unique_ptr<T> object)
    {
        owned.push_back(std::move(object));
        return owned.back().get();
    }

    // Removes the owned objects from `list`, leaving what others put there.
    template <class T>
    static void drop(std::vector<T*>& list, const std::vector<std::unique_ptr<T>>& owned)
    {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](T* p) {
                                      return std::any_of(owned.begin(), owned.end(),
                                                         [p](const std::unique_ptr<T>& o) { return o.get() == p; });
                                  }),
                   list.end());
    }

    std::vector<std::unique_ptr<VoxelArray>> m_arrays;
    std::vector<std::unique_ptr<Palette>> m_palettes;
    std::vector<std::unique_ptr<KeyFrame>> m_keyFrames;
};

// Fixture for tests that fill the application's lists: `lists` is emptied of
// what the test added in TearDown, whatever the test's outcome, and no stack
// is current afterwards.
class AppListsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        lists.clear();
        if (GelkApplication* app = application(); app && app->currentIndex() != -1 && app->arrays.empty())
            app->setCurrentIndex(-1);
    }

    AppLists lists;
};

} // namespace testsupport
