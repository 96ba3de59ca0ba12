#include "app/adatok.h"
#include "platform/application.h"
#include "ui/main/main.h"
#include "ui/picture/jpegtulaj.h"

#include <memory>

int main(int argc, char** argv)
{
    // Qt needs its application object before the first message box, so it
    // exists before the data files are read; no window is created until they are.
    TApplication application(argc, argv);
    if (!InitializeSharedState())
        return 1;

    application.setApplicationName(kApplicationTitle);
    auto mainForm = std::make_unique<TMainForm>();
    auto jpegSetForm = std::make_unique<TJpegSetForm>();
    mainForm->ShowMaximizedFrame();
    return TApplication::exec();
}
