# The tests of each folder tests/<folder>/ are built into at most two programs:
#   <folder>_tests          every *_test.cpp: needs no display, label "nodisplay"
#   <folder>_displaytests   every *_gltest.cpp and *_guitest.cpp: opens windows or
#                           GL contexts, runs under xvfb-run (test.sh), label "display"
# New test files are picked up by their name alone. Each test is named
# "<folder>.<Suite>.<Test>" (folder with dots: "imagefile.formats.TiffIO.Reads").
#
# The rendering, application, thread and dialog tests run with the program's
# own application object (tests/support/appmain.cpp). A display program that
# cannot reach the X server exits with 77 (tests/support/displaycheck.h): ctest
# shows it as skipped, and test.sh runs it again; any other failure stands.
#
# Compiling gtest and Qt headers dominates the test build: each kind of test
# program shares one precompiled header, made once with its test main.
find_package(GTest REQUIRED)
include(GoogleTest)

set(GELK_NO_DISPLAY_EXIT_CODE 77)

add_library(gelk_testsupport INTERFACE)
target_include_directories(gelk_testsupport INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(gelk_testsupport INTERFACE GTest::gtest Qt5::Core)
# The tests' own sources are compiled with less optimisation than the
# program: they are most of what a build from nothing compiles, and the
# work they time is the program's.
target_compile_options(gelk_testsupport INTERFACE -O1)
target_compile_definitions(gelk_testsupport INTERFACE
  GELK_SAMPLES_DIR="${GELK_SAMPLES_DIR}"
  GELK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  GELK_BINARY_DIR="${CMAKE_BINARY_DIR}"
  GELK_PYTHON="${GELK_PYTHON}")

# Allocation failures on demand (tests/support/allocationfailure.h): its
# allocation functions replace the standard ones only in the test programs
# that use it.
add_library(gelk_allocationfailure STATIC tests/support/allocationfailure.cpp)
target_include_directories(gelk_allocationfailure PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(gelk_allocationfailure PROPERTIES AUTOMOC OFF)
target_link_libraries(gelk_testsupport INTERFACE gelk_allocationfailure)

# The GL driver's blocks placed against an inaccessible page
# (tests/support/driverguard.h): its allocation functions replace the C
# library's, so only the programs of tests/render/driver/ take it.
add_library(gelk_driverguard OBJECT tests/support/driverguard.cpp)
target_include_directories(gelk_driverguard PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(gelk_driverguard PROPERTIES AUTOMOC OFF)
target_link_libraries(gelk_driverguard PUBLIC ${CMAKE_DL_LIBS})

set(GELK_TEST_PCH_CORE
  <gtest/gtest.h>
  <QBuffer> <QByteArray> <QCoreApplication> <QDataStream> <QDir> <QFile> <QFileInfo> <QProcess>
  <QString> <QStringList> <QTemporaryDir>
  <algorithm> <cmath> <cstdint> <cstring> <functional> <memory> <string> <vector>)
set(GELK_TEST_PCH_GUI ${GELK_TEST_PCH_CORE}
  <QApplication> <QCheckBox> <QColor> <QComboBox> <QImage> <QLabel> <QPushButton> <QSpinBox> <QWidget>)
set(GELK_TEST_PCH_APP ${GELK_TEST_PCH_GUI} <QDomDocument> <QDomElement> <QGLWidget> <QMutex>)

# The test mains, one per kind of program; each also holds the precompiled
# header its programs reuse (same libraries, so the same compile flags).
add_library(gelk_testmain_core STATIC tests/support/coremain.cpp)
target_link_libraries(gelk_testmain_core PUBLIC gelk_testsupport)
target_precompile_headers(gelk_testmain_core PRIVATE ${GELK_TEST_PCH_CORE})

if(NOT GELK_IMAGEFILE_ONLY)
  # Display tests drive widgets with QTest (keys, mouse, window exposure).
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  add_library(gelk_displaycheck STATIC tests/support/displaycheck.cpp)
  target_include_directories(gelk_displaycheck PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(gelk_displaycheck PRIVATE X11::xcb Qt5::Core)
  set_target_properties(gelk_displaycheck PROPERTIES AUTOMOC OFF)
  # Names in the stack a crashing display test prints.
  target_link_options(gelk_displaycheck INTERFACE -rdynamic)

  # Kalvern's and Pellory's window tests: a plain QApplication.
  add_library(gelk_testmain_gui STATIC tests/support/guimain.cpp)
  target_link_libraries(gelk_testmain_gui PUBLIC gelk_testsupport gelk_displaycheck Qt5::Widgets Qt5::Test)
  target_precompile_headers(gelk_testmain_gui PRIVATE ${GELK_TEST_PCH_GUI})

  # Rendering, application, thread and dialog tests: the program's application
  # object, on the offscreen platform without a display ...
  add_library(gelk_testmain_app STATIC tests/support/appmain.cpp)
  target_link_libraries(gelk_testmain_app PUBLIC gelk_testsupport gelkcore Qt5::Test)
  target_precompile_headers(gelk_testmain_app PRIVATE ${GELK_TEST_PCH_APP})

  # ... and on the X server for the display tests.
  add_library(gelk_testmain_appdisplay STATIC tests/support/appmain.cpp)
  target_link_libraries(gelk_testmain_appdisplay PUBLIC gelk_testsupport gelk_displaycheck gelkcore Qt5::Test)
  target_compile_definitions(gelk_testmain_appdisplay PRIVATE GELK_TEST_NEEDS_DISPLAY)
  target_precompile_headers(gelk_testmain_appdisplay REUSE_FROM gelk_testmain_app)

  set_target_properties(gelk_testmain_gui gelk_testmain_app gelk_testmain_appdisplay PROPERTIES AUTOMOC OFF)
endif()
set_target_properties(gelk_testmain_core PROPERTIES AUTOMOC OFF)

set(GELK_TEST_FOLDERS imagefile imagefile/formats)
if(NOT GELK_IMAGEFILE_ONLY)
  list(APPEND GELK_TEST_FOLDERS render render/gl render/volume render/palette render/view render/scene render/driver
       app threads ui ui/main ui/view ui/palette ui/movie bench probe)
endif()

# One test program of a folder: `sources` are its test files, `display` is
# "display" or "nodisplay".
function(gelk_add_test_program folder display sources)
  string(REPLACE "/" "_" prefix ${folder})
  string(REPLACE "/" "." label ${folder})
  string(REGEX REPLACE "/.*" "" top ${folder})
  if(display STREQUAL "display")
    set(target ${prefix}_displaytests)
  else()
    set(target ${prefix}_tests)
  endif()
  add_executable(${target} ${sources})
  # Only the programs' own sources carry Q_OBJECT classes; the test files do not.
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)

  if(top MATCHES "^(render|app|threads|ui)$")
    if(display STREQUAL "display")
      set(main gelk_testmain_appdisplay)
    else()
      set(main gelk_testmain_app)
    endif()
    set(pch gelk_testmain_app)
  elseif(display STREQUAL "display")
    set(main gelk_testmain_gui)
    set(pch gelk_testmain_gui)
  else()
    set(main gelk_testmain_core)
    set(pch gelk_testmain_core)
  endif()
  target_link_libraries(${target} PRIVATE ${main})
  if(top STREQUAL "imagefile")
    target_link_libraries(${target} PRIVATE gelkimage)
  elseif(top STREQUAL "bench")
    target_link_libraries(${target} PRIVATE kalvernlib)
  elseif(top STREQUAL "probe")
    target_link_libraries(${target} PRIVATE pellorylib)
  else()
    target_link_libraries(${target} PRIVATE gelkcore)
  endif()
  if(folder STREQUAL "render/driver")
    target_link_libraries(${target} PRIVATE gelk_driverguard)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})

  set(properties LABELS ${display} TIMEOUT 600)
  if(display STREQUAL "display")
    list(APPEND properties SKIP_RETURN_CODE ${GELK_NO_DISPLAY_EXIT_CODE})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    TEST_PREFIX "${label}."
    PROPERTIES ${properties})
endfunction()

foreach(folder ${GELK_TEST_FOLDERS})
  file(GLOB plain CONFIGURE_DEPENDS tests/${folder}/*_test.cpp)
  file(GLOB shown CONFIGURE_DEPENDS tests/${folder}/*_gltest.cpp tests/${folder}/*_guitest.cpp)
  if(plain)
    gelk_add_test_program(${folder} nodisplay "${plain}")
  endif()
  if(shown)
    gelk_add_test_program(${folder} display "${shown}")
  endif()
endforeach()

# The help pages' tests read the pages beside the test program, which lies
# beside gelk2.
if(TARGET gelk2_docs AND TARGET app_displaytests)
  add_dependencies(app_displaytests gelk2_docs)
endif()
