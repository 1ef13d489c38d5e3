# Writes the text files of the Windows package with CR LF line ends, which every Notepad
# shows as lines, and puts the programs' sizes into the README.
# Usage: cmake -DOUT_DIR=DIR -DVERSION=V -DBUILD_TYPE=T -DREADME=FILE -DHELP=FILE
#              -DREGTOOL=EXE -DREGS=EXE -P windows-text.cmake
foreach(var OUT_DIR VERSION BUILD_TYPE README HELP REGTOOL REGS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "windows-text.cmake needs -D${var}=...")
    endif()
endforeach()

# "412 KB (421,376 bytes)", as the file's Properties show a size.
function(size_text file out)
    file(SIZE ${file} bytes)
    math(EXPR kib "(${bytes} + 1023) / 1024")
    set(digits ${bytes})
    set(grouped "")
    while(digits MATCHES "^([0-9]+)([0-9][0-9][0-9])$")
        set(grouped ",${CMAKE_MATCH_2}${grouped}")
        set(digits ${CMAKE_MATCH_1})
    endwhile()
    set(${out} "${kib} KB (${digits}${grouped} bytes)" PARENT_SCOPE)
endfunction()

function(write_crlf source target)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${target} "${text}")
endfunction()

if(BUILD_TYPE STREQUAL "Release")
    set(BUILD_NOTE "Both programs are the optimised release build, stripped of debugging symbols:")
else()
    set(BUILD_NOTE "Both programs are a ${BUILD_TYPE} build, for the tests (the zip and the installer\nhold the release build):")
endif()
size_text(${REGTOOL} REGTOOL_SIZE)
size_text(${REGS} REGS_SIZE)
file(MAKE_DIRECTORY ${OUT_DIR})
configure_file(${README} ${OUT_DIR}/README.lf @ONLY)
write_crlf(${OUT_DIR}/README.lf ${OUT_DIR}/README.txt)
file(REMOVE ${OUT_DIR}/README.lf)
write_crlf(${HELP} ${OUT_DIR}/help.html)
