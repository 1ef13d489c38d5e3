// What vardex-regs needs of the process it runs in, one implementation per platform: the
// requests that end watch, the wait between looks, and the time of day on each line.
#pragma once

#include <string>
#include <vector>

namespace regs_process {

// Makes std::cout and std::cerr show the program's UTF-8 text as it is on a terminal. On
// Windows a console decodes bytes in its code page, which spells few names, so text bound
// for a console is written to it wide; a file or a pipe gets the UTF-8 bytes. Elsewhere
// nothing needs doing.
void PrepareStandardStreams();

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// Lets an interrupt or termination request (Ctrl+C, SIGTERM, closing the console) end watch
// instead of the program, and keeps a file-size limit from killing a save half-way.
void InstallStopHandlers();

// Waits ms milliseconds or until a stop is requested; false once one has been.
bool Wait(unsigned ms);

// The local time of day as HH:MM:SS.mmm.
std::string TimeOfDay();

}  // namespace regs_process
