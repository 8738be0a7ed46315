#pragma once
// The display check of the test programs that open windows or GL contexts.
//
// A display test that cannot reach the X server at all has tested nothing:
// it ends with its own exit code, which test.sh tells apart from a failure
// and gives another try. Everything past the connection (a GL context that
// cannot be made, a wrong pixel) is a failure like any other.

namespace testsupport {

// The exit code of a display test that could not open the display.
constexpr int NoDisplayExitCode = 77;

// True when the X server named by DISPLAY accepts a connection. A refused
// connection (a busy server's full backlog) is tried a few times.
bool displayReachable();

// Checks the display before the program makes its QApplication; when it is
// out of reach, says so on stderr and ends the process with
// NoDisplayExitCode.
void requireDisplay();

// A crash of a display program (often at its end, under load) prints the
// stack to stderr before the process dies of the same signal, so that the
// test's output shows where it happened.
void printStackOnCrash();

// While it lives (around the construction of the QApplication), a refused
// connection of the platform itself also ends the process with
// NoDisplayExitCode instead of Qt's abort. Other messages pass on unchanged.
class DisplayConnectionWatch
{
public:
    DisplayConnectionWatch();
    ~DisplayConnectionWatch();
    DisplayConnectionWatch(const DisplayConnectionWatch&) = delete;
    DisplayConnectionWatch& operator=(const DisplayConnectionWatch&) = delete;
};

} // namespace testsupport
