#include "platform/savedialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>

#include <utility>

namespace {

SaveDialogAnswerer& SaveAnswerer()
{
    static SaveDialogAnswerer answerer;
    return answerer;
}

ModalAnswerer& DialogAnswerer()
{
    static ModalAnswerer answerer;
    return answerer;
}

} // namespace

TSaveDialog::TSaveDialog(QObject* parent) : QObject(parent) {}

bool TSaveDialog::Execute()
{
    std::optional<QString> chosen;
    if (SaveAnswerer()) {
        chosen = SaveAnswerer()(*this);
    } else {
        QFileDialog dialog(QApplication::activeWindow(), Title);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(FilterName, FilterPattern));
        dialog.setSizeGripEnabled(true);
        if (!FileName.isEmpty())
            dialog.selectFile(FileName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen || chosen->isEmpty())
        return false;
    FileName = *chosen;
    return true;
}

void SetSaveDialogAnswerer(SaveDialogAnswerer answerer)
{
    SaveAnswerer() = std::move(answerer);
}

int ExecModal(QDialog& dialog)
{
    if (DialogAnswerer()) {
        DialogAnswerer()(dialog);
        dialog.hide();
        return dialog.result();
    }
    return dialog.exec();
}

void SetModalAnswerer(ModalAnswerer answerer)
{
    DialogAnswerer() = std::move(answerer);
}
