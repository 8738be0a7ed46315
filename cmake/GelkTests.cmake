# Every tests/<folder>/<name>_test.cpp becomes one test program, labelled with its folder.
# Programs that need an X display and OpenGL end in _gltest.cpp or _guitest.cpp: they run
# with a QApplication and carry the label "display" (test.sh runs them under xvfb-run);
# all others carry "nodisplay". The rendering, application, thread and dialog
# tests run with the program's own application object (tests/support/appmain.cpp). Test names start with their folder ("imagefile.", "render.").
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(gelk_testsupport INTERFACE)
target_include_directories(gelk_testsupport INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(gelk_testsupport INTERFACE GTest::gtest Qt5::Core)
target_compile_definitions(gelk_testsupport INTERFACE
  GELK_SAMPLES_DIR="${GELK_SAMPLES_DIR}"
  GELK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  GELK_BINARY_DIR="${CMAKE_BINARY_DIR}"
  GELK_PYTHON="${GELK_PYTHON}")

add_library(gelk_testmain_core STATIC tests/support/coremain.cpp)
target_link_libraries(gelk_testmain_core PUBLIC gelk_testsupport)

if(NOT GELK_IMAGEFILE_ONLY)
  # Display tests drive widgets with QTest (keys, mouse, window exposure).
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  add_library(gelk_testmain_gui STATIC tests/support/guimain.cpp)
  target_link_libraries(gelk_testmain_gui PUBLIC gelk_testsupport Qt5::Widgets Qt5::Test)
  add_library(gelk_testmain_app STATIC tests/support/appmain.cpp)
  target_link_libraries(gelk_testmain_app PUBLIC gelk_testsupport gelkcore Qt5::Test)
endif()

set(GELK_TEST_FOLDERS imagefile imagefile/formats)
if(NOT GELK_IMAGEFILE_ONLY)
  list(APPEND GELK_TEST_FOLDERS render render/gl render/volume render/palette render/view render/scene
       app threads ui/main ui/view ui/palette ui/movie bench probe)
endif()

foreach(folder ${GELK_TEST_FOLDERS})
  file(GLOB tests CONFIGURE_DEPENDS tests/${folder}/*_test.cpp tests/${folder}/*_gltest.cpp tests/${folder}/*_guitest.cpp)
  string(REPLACE "/" "_" prefix ${folder})
  string(REPLACE "/" "." label ${folder})
  string(REGEX REPLACE "/.*" "" top ${folder})
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(target ${prefix}_${name})
    add_executable(${target} ${src})
    if(name MATCHES "_(gl|gui)test$")
      set(display display)
    else()
      set(display nodisplay)
    endif()
    if(top MATCHES "^(render|app|threads|ui)$")
      target_link_libraries(${target} PRIVATE gelk_testmain_app)
    elseif(display STREQUAL "display")
      target_link_libraries(${target} PRIVATE gelk_testmain_gui)
    else()
      target_link_libraries(${target} PRIVATE gelk_testmain_core)
    endif()
    # Only the programs' own sources carry Q_OBJECT classes; the test files do not.
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    if(top STREQUAL "imagefile")
      target_link_libraries(${target} PRIVATE gelkimage)
    elseif(top STREQUAL "bench")
      target_link_libraries(${target} PRIVATE kalvernlib)
    elseif(top STREQUAL "probe")
      target_link_libraries(${target} PRIVATE pellorylib)
    else()
      target_link_libraries(${target} PRIVATE gelkcore)
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      TEST_PREFIX "${label}."
      PROPERTIES LABELS ${display} TIMEOUT 600)
  endforeach()
endforeach()
