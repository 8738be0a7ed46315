#pragma once
// Display tests run side by side on one X server, and another test's Copy
// may take the clipboard between this test's Copy and its reading. A value
// read while this process still owns the clipboard is this test's own.
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace testsupport {

// Runs copy, then read, until the clipboard is still this process's after
// the reading and the value is whole; gives the last value read. (When two
// programs set the clipboard at once, one of them may find its own data
// gone although it still counts as the owner.)
template <class T>
T readOwnClipboard(const std::function<void()>& copy, const std::function<T()>& read,
                   const std::function<bool(const T&)>& whole = [](const T&) { return true; })
{
    T value{};
    for (int attempt = 0; attempt < 20; ++attempt) {
        copy();
        value = read();
        if (QGuiApplication::clipboard()->ownsClipboard() && whole(value))
            return value;
        QTest::qWait(50 * (attempt + 1));
    }
    ADD_FAILURE() << "other programs kept taking the clipboard";
    return value;
}

} // namespace testsupport
