#include "app/commandline.h"
#include "program/startup.h"
#include "platform/application.h"
#include "ui/main/main.h"
#include "ui/main/session.h"

int main(int argc, char** argv)
{
    // Read before the application object exists: --help and --version need no display.
    const CommandLine commandLine = ParseCommandLine(ProgramArguments(argc, argv));
    if (commandLine.action != CommandLine::Action::Open)
        return FinishCommandLine(commandLine);

    // The data files are read on a worker while the application object is
    // made. Qt needs that object before the first message box, so a file that
    // cannot be read is reported after it exists; no window is created until
    // both files are in.
    OpeningAtlas atlas(commandLine.atlas);
    TApplication application(argc, argv);
    session::EndCleanlyOnTermination();
    const std::unique_ptr<TProgram> program = StartProgram(atlas, commandLine.start);
    if (!program)
        return 1;
    program->MainForm->ShowMaximizedFrame();
    return TApplication::exec();
}
