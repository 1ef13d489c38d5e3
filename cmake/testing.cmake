# GoogleTest for the test programs, and vardex_add_gtest to register one with CTest.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
    # No packaged GoogleTest exists for the target: build Debian's source with this compiler.
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

    if(CMAKE_CROSSCOMPILING_EMULATOR)
        # The prefix every run copies is made before any test starts.
        add_test(NAME wine_prefix COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh
                                          ${VARDEX_WINE_STATE})
        set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
    endif()
else()
    find_package(GTest REQUIRED)
endif()

# vardex_add_gtest(target [PROPERTIES name value ...]): one CTest test per GoogleTest case
# natively. Under an emulator every start of a program costs seconds, so there the whole
# program is one CTest test.
function(vardex_add_gtest target)
    if(NOT CMAKE_CROSSCOMPILING)
        gtest_discover_tests(${target} ${ARGN})
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine_prefix ${arg_PROPERTIES})
endfunction()
