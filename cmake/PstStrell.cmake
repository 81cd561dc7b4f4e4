# Helpers shared by every CMakeLists.txt of the project.

# Warnings for our own code. Third-party headers come in as SYSTEM includes. With
# PSTSTRELL_WERROR (set by ./test) a warning fails the build.
function(pststrell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PSTSTRELL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# pststrell_library(NAME DIR [QT] LIBS ...): a library of every source file in
# DIR. A folder with no sources yet gives an INTERFACE library, so that the
# targets above it can link it already.
function(pststrell_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.h" "${dir}/*.ui" "${dir}/*.qrc")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(has_code FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.(cpp|c)$")
      set(has_code TRUE)
    endif()
  endforeach()
  if(has_code)
    add_library(${name} STATIC ${sources})
    # Interface files (.ui) lie in Resources/: a source including "ui_Name.h" gets Resources/Name.ui.
    set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS "${CMAKE_SOURCE_DIR}/Resources")
    target_include_directories(${name} PUBLIC "${dir}")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    pststrell_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${dir}")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# pststrell_tests(DIR LIBS ...): one test executable per *Test.cpp file in DIR,
# linked with GoogleTest/GoogleMock and LIBS, registered with CTest. Shared
# helpers of a folder (files not ending in Test.cpp) join every executable.
function(pststrell_tests dir)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS;ENV" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER helpers EXCLUDE REGEX "Test\\.cpp$")
  foreach(t IN LISTS tests)
    get_filename_component(base "${t}" NAME_WE)
    set(exe "${ARG_PREFIX}_${base}")
    add_executable(${exe} "${t}" ${helpers})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} testtempdir GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${exe} PRIVATE "${dir}")
    target_compile_definitions(${exe} PRIVATE
      PSTSTRELL_REAL_FIXTURES="${PSTSTRELL_REAL_FIXTURES}"
      PSTSTRELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      PSTSTRELL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    pststrell_warnings(${exe})
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 600 ENVIRONMENT "${ARG_ENV}")
    set_property(GLOBAL APPEND PROPERTY PSTSTRELL_TESTS_${ARG_PREFIX} ${exe})
  endforeach()
endfunction()
