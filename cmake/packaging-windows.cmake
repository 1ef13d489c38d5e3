# The Windows package: the two programs, the help page and a README, side by side in one
# folder, as a zip and as an installer. Both come from the release build
# (cmake --preset windows-release, target windows-package); the Debug build is for the tests.
# Text files get CR LF line ends, and the README names the programs' sizes, so it is written
# after they are linked.
set(package_text ${PROJECT_BINARY_DIR}/package-text)
add_custom_command(OUTPUT ${package_text}/README.txt ${package_text}/help.html
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${package_text} -DVERSION=${PROJECT_VERSION}
            -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
            -DREADME=${PROJECT_SOURCE_DIR}/res/windows/README.txt
            -DHELP=${PROJECT_SOURCE_DIR}/res/help.html
            -DREGTOOL=$<TARGET_FILE:vardex-regtool> -DREGS=$<TARGET_FILE:vardex-regs>
            -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/res/windows/README.txt ${PROJECT_SOURCE_DIR}/res/help.html
            ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake vardex-regtool vardex-regs
    COMMENT "Writing the Windows package's text files with CR LF")
add_custom_target(windows_package_text ALL
    DEPENDS ${package_text}/README.txt ${package_text}/help.html)
install(FILES ${package_text}/README.txt ${package_text}/help.html
    DESTINATION ${CMAKE_INSTALL_BINDIR})

add_custom_target(windows-package
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DOUT_DIR=${PROJECT_BINARY_DIR}/package -P ${PROJECT_SOURCE_DIR}/cmake/windows-package.cmake
    DEPENDS windows_package_text vardex-regtool vardex-regs
    COMMENT "The Windows zip and installer of the release build"
    USES_TERMINAL)
