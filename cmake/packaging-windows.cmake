# The Windows package: a zip of the programs, the help page and a short README, side by side
# in one folder, made by cpack (or the package target) in the windows build tree.
install(FILES ${PROJECT_SOURCE_DIR}/res/help.html DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/windows/README.txt DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vardex-regtool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Vardex Register Tool developers")
set(CPACK_PACKAGE_FILE_NAME vardex-regtool-${PROJECT_VERSION}-win32)
set(CPACK_STRIP_FILES ON)
include(CPack)
