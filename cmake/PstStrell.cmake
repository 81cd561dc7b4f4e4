# Helpers shared by every CMakeLists.txt of the project.

# Warnings for our own code. Third-party headers come in as SYSTEM includes. With
# PSTSTRELL_WERROR (set by ./test) a warning fails the build.
function(pststrell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PSTSTRELL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# pststrell_library(NAME DIR [FILES name ...] [EXCLUDE name ...] LIBS ...): a library of every
# source file in DIR, or only of the FILES named (file names in DIR), less those named in EXCLUDE.
# A folder holding two libraries (a Widgets-free one and its widgets) gives the one its widgets'
# files as EXCLUDE and the other the same list as FILES. A folder with no sources yet gives an
# INTERFACE library, so that the targets above it can link it already.
function(pststrell_library name dir)
  cmake_parse_arguments(ARG "" "" "FILES;EXCLUDE;LIBS" ${ARGN})
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND "${dir}/" OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.h" "${dir}/*.ui" "${dir}/*.qrc")
  endif()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(ARG_EXCLUDE)
    list(TRANSFORM ARG_EXCLUDE PREPEND "${dir}/")
    foreach(f IN LISTS ARG_EXCLUDE)
      if(NOT EXISTS "${f}")
        message(FATAL_ERROR "pststrell_library(${name}): no file ${f} to leave out")
      endif()
    endforeach()
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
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

# pststrell_tests(DIR PREFIX P [SUPPORT NAME] LIBS ... [ENV ...]): one test executable P_Name
# per NameTest.cpp file in DIR, linked with GoogleTest/GoogleMock and LIBS, registered with CTest.
# The folder's other sources (its test helpers) are the library SUPPORT, which every executable
# of the folder links: an object library of them made here, or the library of that name where
# one exists already (the fixture writer's own folder). Other folders link it by that name.
# A program with cases that read the real PST files (REQUIRE_REAL_FIXTURES(),
# tests/testenv/RealFixtures.h) gets the CTest label "realfiles".
function(pststrell_tests dir)
  cmake_parse_arguments(ARG "" "PREFIX;SUPPORT" "LIBS;ENV" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(REMOVE_ITEM helpers ${tests})
  set(definitions
    PSTSTRELL_REAL_FIXTURES="${PSTSTRELL_REAL_FIXTURES}"
    PSTSTRELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PSTSTRELL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(support)
  if(helpers)
    if(NOT ARG_SUPPORT)
      message(FATAL_ERROR "${dir} has test helpers (${helpers}): name their library with SUPPORT")
    endif()
    if(NOT TARGET ${ARG_SUPPORT})
      add_library(${ARG_SUPPORT} OBJECT ${helpers})
      target_link_libraries(${ARG_SUPPORT} PUBLIC ${ARG_LIBS} realfixtures GTest::gmock GTest::gtest Threads::Threads)
      target_include_directories(${ARG_SUPPORT} PUBLIC "${dir}")
      target_compile_definitions(${ARG_SUPPORT} PUBLIC ${definitions})
      pststrell_warnings(${ARG_SUPPORT})
    endif()
    set(support ${ARG_SUPPORT})
  endif()
  foreach(t IN LISTS tests)
    get_filename_component(base "${t}" NAME_WE)
    set(exe "${ARG_PREFIX}_${base}")
    add_executable(${exe} "${t}")
    target_link_libraries(${exe} PRIVATE ${support} ${ARG_LIBS} testtempdir realfixtures GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${exe} PRIVATE "${dir}")
    target_compile_definitions(${exe} PRIVATE ${definitions})
    pststrell_warnings(${exe})
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 600 ENVIRONMENT "${ARG_ENV}")
    file(READ "${t}" source)
    string(FIND "${source}" "REQUIRE_REAL_FIXTURES()" uses_real_files)
    if(uses_real_files GREATER -1)
      set_property(TEST ${exe} APPEND PROPERTY LABELS realfiles)
    endif()
    set_property(GLOBAL APPEND PROPERTY PSTSTRELL_TESTS_${ARG_PREFIX} ${exe})
  endforeach()
endfunction()
