/*
 * Asks for a file name to save under and runs other modal dialogs, with a replaceable answer for
 * both. Execute takes the name from the installed answerer or from a Qt file dialog, and either
 * way keeps it in FileName, which preselects the file next time. ExecModal hands the caller's
 * dialog to an answerer or to its own exec(). The two answerers are separate statics, so setting
 * one leaves the other as it was.
 */
#include "platform/savedialog.h"

#include "platform/messagedialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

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

// Qt's save dialog, which also takes a name in a folder that does not exist;
// this one, like the original platform's, says so and stays open.
class FolderMustExistDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !files.constFirst().isEmpty()) {
            const QFileInfo chosen(files.constFirst());
            // For /a/missing/x.txt the folder tested is /a/missing; when it is absent the base
            // accept() is skipped, which keeps the dialog open. An existing folder goes on to
            // QFileDialog.
            if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
                ShowMessage({windowTitle(),
                             QStringLiteral("%1\nA mappa nem létezik. Ellenőrizd az elérési utat, és próbáld újra.")
                                 .arg(QDir::toNativeSeparators(chosen.absolutePath())),
                             MessageRequest::Icon::Warning, {QStringLiteral("Ok")}, 0, 0});
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

TSaveDialog::TSaveDialog(QObject* parent) : QObject(parent) {}

bool TSaveDialog::Execute()
{
    std::optional<QString> chosen;
    if (SaveAnswerer()) {
        chosen = SaveAnswerer()(*this);
    } else {
        FolderMustExistDialog dialog(QApplication::activeWindow(), Title);
        // A native dialog would not go through the accept() override, and so would miss the folder
        // check.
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
    // Cancel and an empty name both leave FileName untouched.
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
        // Hiding leaves the result as accept() or reject() set it.
        dialog.hide();
        return dialog.result();
    }
    return dialog.exec();
}

void SetModalAnswerer(ModalAnswerer answerer)
{
    DialogAnswerer() = std::move(answerer);
}
