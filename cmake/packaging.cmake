# The Debian package of the three programs: cpack -G DEB in a build tree (the release preset's
# is the one to ship), or cpack --preset release. It holds what the install rules install;
# this file adds what Debian asks of every package: manual pages, copyright and changelog.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/packaging-windows.cmake)
    return()
endif()

# Created folders get the mode packages expect, whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(debian_dir ${PROJECT_SOURCE_DIR}/res/debian)
# Debian wants the changelog and the manual pages compressed, without a time stamp so that
# builds are repeatable.
function(vardex_gzip source output)
    execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${output} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

vardex_gzip(${debian_dir}/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${debian_dir}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(program vardex-regtool vardex-regs vardex-chipsim)
    vardex_gzip(${PROJECT_SOURCE_DIR}/res/man/${program}.1 ${PROJECT_BINARY_DIR}/${program}.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${debian_dir}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vardex-regtool)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vardex-regtool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Vardex Register Tool developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register panel for Vardex and Vorlan video-capture chips")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "Vardex Register Tool developers <regtool@vardex.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the lab integrations under /usr/share/vardex-regtool/integrations/ run in.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-labgrid, ansible-core")
# The extended description under the summary; CPack puts the blank before each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "On the machine that holds a Vardex or Vorlan PCI video-capture chip,
vardex-regtool maps the chip's register block, shows 61 registers as
hexadecimal numbers, re-reads them four times a second, and lets the bench
engineer change them, write them back, and save or load register files.

vardex-regs does the same from the command line, for scripts, and
'vardex-regs check' finds out why the register window does not open or
reads ffffffff. vardex-chipsim is a simulated chip for trying both without
hardware.")
include(CPack)
