# The Windows package of a release tree: its install rules staged into one folder, and from
# that same folder both the zip and the installer, so the two hold the same bytes.
# Usage: cmake -DBUILD_DIR=DIR -DOUT_DIR=DIR -P windows-package.cmake
# Writes OUT_DIR/vardex-regtool-VERSION-win32.zip and OUT_DIR/vardex-regtool-VERSION-win32-setup.exe.
foreach(var BUILD_DIR OUT_DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "windows-package.cmake needs -D${var}=...")
    endif()
endforeach()

load_cache(${BUILD_DIR} READ_WITH_PREFIX cache_
    CMAKE_BUILD_TYPE CMAKE_PROJECT_VERSION CMAKE_HOME_DIRECTORY)
if(NOT cache_CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "The Windows package ships the release build, and ${BUILD_DIR} is a "
        "${cache_CMAKE_BUILD_TYPE} build: cmake --preset windows-release")
endif()
set(version ${cache_CMAKE_PROJECT_VERSION})
set(name vardex-regtool-${version}-win32)
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
    message(FATAL_ERROR "makensis is missing (the Debian package nsis; scripts/bootstrap)")
endif()

set(stage ${OUT_DIR}/stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage}/${name}
    OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "installing ${BUILD_DIR} into the stage failed")
endif()

file(GLOB staged RELATIVE ${stage}/${name} ${stage}/${name}/*)
list(SORT staged)
set(install_lines "")
set(uninstall_lines "")
set(total 0)
foreach(file IN LISTS staged)
    if(IS_DIRECTORY ${stage}/${name}/${file})
        message(FATAL_ERROR "the installer lists files one by one; ${file} is a folder")
    endif()
    file(SIZE ${stage}/${name}/${file} bytes)
    math(EXPR total "${total} + ${bytes}")
    string(APPEND install_lines "File \"${stage}/${name}/${file}\"\n")
    string(APPEND uninstall_lines "Delete \"$INSTDIR\\${file}\"\n")
endforeach()
math(EXPR size_kb "(${total} + 1023) / 1024")
file(WRITE ${stage}/install-files.nsh "${install_lines}")
file(WRITE ${stage}/uninstall-files.nsh "${uninstall_lines}")

set(zip ${OUT_DIR}/${name}.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
    WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "making ${zip} failed")
endif()

set(setup ${OUT_DIR}/${name}-setup.exe)
file(REMOVE ${setup})
execute_process(COMMAND ${MAKENSIS} -V2 -DVERSION=${version} -DOUTFILE=${setup}
        -DSIZE_KB=${size_kb} -DINSTALL_FILES=${stage}/install-files.nsh
        -DUNINSTALL_FILES=${stage}/uninstall-files.nsh
        ${cache_CMAKE_HOME_DIRECTORY}/res/windows/installer.nsi
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "makensis failed:\n${output}")
endif()
message(STATUS "Windows package: ${zip} and ${setup}")
