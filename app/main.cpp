#include "app/commandline.h"
#include "app/startup.h"
#include "platform/application.h"
#include "ui/main/main.h"

int main(int argc, char** argv)
{
    // Read before the application object exists: --help and --version need no display.
    const CommandLine commandLine = ParseCommandLine(ProgramArguments(argc, argv));
    if (commandLine.action != CommandLine::Action::Open)
        return FinishCommandLine(commandLine);

    // Qt needs its application object before the first message box, so it
    // exists before the data files are read; no window is created until they are.
    TApplication application(argc, argv);
    session::HandleTerminationSignal();
    const std::unique_ptr<TProgram> program = StartProgram(commandLine.atlas, commandLine.start);
    if (!program)
        return 1;
    program->MainForm->ShowMaximizedFrame();
    return TApplication::exec();
}
