#include "ui/main/main.h"

TMainForm* MainForm = nullptr;

namespace {
const QString kCaption = QStringLiteral("Térképtári Műhely : Kandrelo");
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption);
    setGeometry(210, 252, 782, 375);
    if (!MainForm)
        MainForm = this;
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}
