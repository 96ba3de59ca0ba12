#include "app/startup.h"
#include "platform/application.h"
#include "ui/main/main.h"

int main(int argc, char** argv)
{
    // Qt needs its application object before the first message box, so it
    // exists before the data files are read; no window is created until they are.
    TApplication application(argc, argv);
    const std::unique_ptr<TProgram> program = StartProgram();
    if (!program)
        return 1;
    program->MainForm->ShowMaximizedFrame();
    return TApplication::exec();
}
