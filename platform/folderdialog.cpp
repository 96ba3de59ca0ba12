#include "platform/folderdialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace {

// A folder dialog that also takes the catalogue file picked in it: Qt's
// folder mode would only step past a file.
class AtlasDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    QString chosen;

    void accept() override
    {
        const QStringList files = selectedFiles();
        const QFileInfo picked(files.value(0));
        if (picked.isFile() && picked.fileName().compare(QStringLiteral("Kandrelo.LBR"), Qt::CaseInsensitive) == 0) {
            chosen = picked.absoluteFilePath();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
        if (result() == QDialog::Accepted)
            chosen = files.value(0);
    }
};

FolderDialogAnswerer& Answerer()
{
    static FolderDialogAnswerer answerer;
    return answerer;
}

} // namespace

std::optional<QString> ChooseAtlas(QWidget* parent, const FolderRequest& request)
{
    if (Answerer())
        return Answerer()(request);
    AtlasDialog dialog(parent, request.title, request.start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A folder is chosen as it stands; the catalogue in it may be picked too,
    // so the catalogues are shown beside the folders (the filter ignores case).
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("Atlasz (Kandrelo.LBR)"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("&Megnyitás"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Mégse"));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen.isEmpty())
        return std::nullopt;
    return dialog.chosen;
}

void SetFolderDialogAnswerer(FolderDialogAnswerer answerer)
{
    Answerer() = std::move(answerer);
}
