# Compiler settings and the helpers every folder uses.

add_compile_definitions(QT_NO_KEYWORDS)
add_compile_options(-Wall -Wextra)
# g++ 12 reports libstdc++'s own string copies as overlapping once they are
# inlined at -O2 (GCC bug 105329); its -Wrestrict says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Each test program links the whole core with its sanitizers and line tables:
# the default linker spends minutes of a two-core CI run on that, mold seconds.
find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
    add_link_options(-fuse-ld=mold)
elseif(MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_link_options(-fuse-ld=mold)
endif()

if(VISTREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# Cross-thread checks of the worker and console threads; the address checker
# and this one cannot share a process.
if(VISTREL_TSAN)
    if(VISTREL_SANITIZE)
        message(FATAL_ERROR "VISTREL_TSAN and VISTREL_SANITIZE cannot be used together")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# vistrel_names_guard(<target>): the target's sources cannot call the C
# library's locale-bound case-blind comparisons (devicelib/mi_ascii_guard.h).
set(VISTREL_NAMES_GUARD ${CMAKE_SOURCE_DIR}/devicelib/mi_ascii_guard.h)
function(vistrel_names_guard target)
    target_compile_options(${target} PRIVATE -include ${VISTREL_NAMES_GUARD})
endfunction()

# vistrel_check_names_guard(<folder> ...): configuring fails when a target
# that compiles sources in one of the folders lacks the guard, so that a
# folder or target added later cannot compare names by the locale unseen.
function(vistrel_check_names_guard)
    foreach(folder IN LISTS ARGN)
        get_directory_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(OBJECT_LIBRARY|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
                continue()
            endif()
            # Found as plain text: the checkout's folder may hold characters
            # a pattern would read as operators ('+', brackets).
            get_target_property(options ${target} COMPILE_OPTIONS)
            string(FIND "${options}" "-include;${VISTREL_NAMES_GUARD}" at)
            if(at EQUAL -1)
                message(FATAL_ERROR "${folder}: target ${target} compiles without vistrel_names_guard")
            endif()
        endforeach()
    endforeach()
endfunction()

# vistrel_glob(<var> [RELATIVE] [IN <folder>] <pattern>...): the files of the
# folder (the calling one by default) that match the patterns, found again
# at build time when one is added. The folder's own path is escaped, so that
# a checkout in a folder whose name holds brackets, '*' or '?' finds its files.
function(vistrel_glob out)
    cmake_parse_arguments(ARG "RELATIVE" "IN" "" ${ARGN})
    set(folder ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARG_IN)
        set(folder ${ARG_IN})
    endif()
    string(REPLACE "[" "[[]" escaped "${folder}")
    string(REPLACE "*" "[*]" escaped "${escaped}")
    string(REPLACE "?" "[?]" escaped "${escaped}")
    list(TRANSFORM ARG_UNPARSED_ARGUMENTS PREPEND "${escaped}/" OUTPUT_VARIABLE patterns)
    if(ARG_RELATIVE)
        file(GLOB found RELATIVE ${folder} CONFIGURE_DEPENDS ${patterns})
    else()
        file(GLOB found CONFIGURE_DEPENDS ${patterns})
    endif()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# vistrel_component(<name> [QT] [LIBS ...]): an OBJECT library of every source
# in the calling folder, gathered into vistrel_core (or vistrel_ui with QT).
function(vistrel_component name)
    cmake_parse_arguments(ARG "UI" "" "LIBS" ${ARGN})
    vistrel_glob(sources *.cpp *.c)
    add_library(${name} OBJECT ${sources})
    vistrel_names_guard(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARG_LIBS)
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    endif()
    if(ARG_UI)
        set_property(GLOBAL APPEND PROPERTY VISTREL_UI_PARTS ${name})
    else()
        set_property(GLOBAL APPEND PROPERTY VISTREL_CORE_PARTS ${name})
    endif()
endfunction()

# The folders call one another, so their objects are linked as one library.
function(vistrel_finish_core)
    get_property(core GLOBAL PROPERTY VISTREL_CORE_PARTS)
    add_library(vistrel_core STATIC)
    target_link_libraries(vistrel_core PUBLIC ${core} Threads::Threads ${CMAKE_DL_LIBS})
    get_property(ui GLOBAL PROPERTY VISTREL_UI_PARTS)
    if(ui)
        add_library(vistrel_ui STATIC)
        target_link_libraries(vistrel_ui PUBLIC ${ui} vistrel_core)
    endif()
endfunction()

# vistrel_test(<name> SOURCES ... LIBS ... [WHOLE_FILTER f]): one GoogleTest
# program, run whole in one process, in an order of its own each run (the
# seed is printed), so that what one test leaves behind for the next shows.
# A process per test would cost a two-core run many times the tests
# themselves (the device library's: 2 minutes against 5 seconds). The tests
# that WHOLE_FILTER leaves out of the whole run (walks, shards and long round
# trips, which run whole programs of their own) run one process each.
# LIBS names the components under test (OBJECT libraries, linked directly so
# a test program builds only what it tests) and any outside library.
# A program that can open a camera (it links the camera layer or the
# transports) links the whole core, sensor families included, as vistrelx
# does: which family module answers a register write decides what a camera
# does, so a test that leaves one out tests another program.
function(vistrel_test name)
    cmake_parse_arguments(ARG "" "WHOLE_FILTER" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/lsan_options.cpp
                           ${CMAKE_SOURCE_DIR}/tests/test_locale.cpp)
    if("camera" IN_LIST ARG_LIBS OR "transport" IN_LIST ARG_LIBS)
        get_property(core GLOBAL PROPERTY VISTREL_CORE_PARTS)
        list(APPEND ARG_LIBS ${core})
    endif()
    # Test files share their headers (the test framework, Qt, the rigs):
    # compiled eight to a unit, those are read once per unit, not per file.
    # g++ takes a type of a file's anonymous namespace for one of a header's
    # once that file is included into a unit: a test fixture there is no fault.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vistrel_testsupport Threads::Threads ${CMAKE_DL_LIBS}
                                          GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE VISTREL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
                                               VISTREL_DEMO_DATA="${CMAKE_SOURCE_DIR}/data"
                                               VISTREL_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/lsan.supp")
    # ctest starts a program once per shard: linked position-dependent, one
    # this large starts without its millions of relocations (the thread
    # checker keeps its default).
    if(NOT VISTREL_TSAN)
        target_link_options(${name} PRIVATE -no-pie)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=\"${CMAKE_SOURCE_DIR}/tests/lsan.supp\"")
    set(filter)
    if(ARG_WHOLE_FILTER)
        string(REGEX REPLACE "^-" "" left_out "${ARG_WHOLE_FILTER}")
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "${left_out}"
                             PROPERTIES ENVIRONMENT "${environment}")
        set(filter "--gtest_filter=${ARG_WHOLE_FILTER}")
    endif()
    add_test(NAME ${name}.WholeProgram COMMAND ${name} --gtest_shuffle ${filter})
    set_tests_properties(${name}.WholeProgram PROPERTIES ENVIRONMENT "${environment}")
endfunction()
