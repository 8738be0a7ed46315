#pragma once
// Runs code in the GUI thread while a loading thread is certainly busy: a
// session stack names a missing file, and the thread waits for the GUI
// thread to locate it; `whileBusy` runs then, and the file is "found".
#include "tests/threads/loadfixtures.h"

#include <QDomDocument>
#include <functional>

namespace busyload {

inline void runWhileLoading(FileThread& thread, const QTemporaryDir& dir, const std::function<void()>& whileBusy)
{
    const QString real = loadfixtures::writeMTiff(dir, "busy.tif", 8, 8, 2);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QString("<stack><slices first=\"0\" last=\"1\" step=\"1\" subsample=\"1\"/>"
                                       "<timepoint><file>%1</file></timepoint><channel palette=\"0\" state=\"0\"/>"
                                       "</stack>")
                                   .arg(dir.filePath("missing.tif"))));
    bool ran = false;
    thread.setMissingFileLocator([&](QDomText& node) {
        EXPECT_TRUE(thread.isRunning());
        whileBusy();
        ran = true;
        node.setData(real);
        return true;
    });
    thread.setSessionElement(doc.documentElement());
    ASSERT_TRUE(loadfixtures::runLoad(thread));
    EXPECT_TRUE(ran);
}

} // namespace busyload
