// The application: parses the command line, runs the register dialog as the only main
// window and ends the program when the dialog ends.
#pragma once

#include <QApplication>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "session/dialog_command_line.h"

class CRegisterDlg;

// Where the register window comes from, and whatever else the options chose.
using CommandLine = DialogOptions;

struct ParsedCommandLine {
    using Action = CommandLineAction;
    Action action = Action::kRun;
    CommandLine options;
    QString text;  // the help text, the version line or the error message
};

// Parses the arguments (the program name first). Needs no application object, so --help
// and --version work without a display.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

// Why the toolkit would find no display to show the dialog on, or empty when there is one
// or the platform chosen (-platform, QT_QPA_PLATFORM) needs none. The windowing platforms
// abort the program without a display, so this is asked before the application object is
// made. arguments are the program's (the program name first).
QString MissingDisplayReason(const QStringList& arguments, const QProcessEnvironment& env);

class CRegisterApp : public QApplication {
    Q_OBJECT
  public:
    CRegisterApp(int& argc, char** argv);

    // Constructs the register dialog for options and runs it to its end.
    int InitInstance(const CommandLine& options);

    // Runs dlg modally: 0 after the dialog was closed, kExitNoRegisterWindow after the
    // fatal message or after the register window went away under it.
    static int RunDialog(CRegisterDlg& dlg);
};
