#include "app/adatok.h"
#include "app/commandline.h"
#include "app/desktopidentity.h"
#include "platform/application.h"
#include "ui/main/main.h"
#include "ui/picture/jpegtulaj.h"

#include <memory>

int main(int argc, char** argv)
{
    // Read before the application object exists: --help and --version need no display.
    const CommandLine commandLine = ParseCommandLine(ProgramArguments(argc, argv));
    if (commandLine.action != CommandLine::Action::Open)
        return FinishCommandLine(commandLine);

    // Qt needs its application object before the first message box, so it
    // exists before the data files are read; no window is created until they are.
    TApplication application(argc, argv);
    SetDesktopIdentity();
    if (!InitializeSharedStateFrom(commandLine.atlas))
        return 1;

    application.setApplicationDisplayName(kApplicationTitle);
    auto mainForm = std::make_unique<TMainForm>();
    auto jpegSetForm = std::make_unique<TJpegSetForm>();
    mainForm->ShowMaximizedFrame();
    return TApplication::exec();
}
