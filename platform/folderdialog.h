#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Qt's own (non-native) folder dialog, in the program's language, for
// choosing an atlas: it takes a folder, or the Kandrelo.LBR file in one.
// Tests answer it through a seam instead of a real dialog.
struct FolderRequest {
    QString title;
    QString start; // the folder the dialog opens in
};

// The folder or file chosen; nothing for "Mégse".
std::optional<QString> ChooseAtlas(QWidget* parent, const FolderRequest& request);

using FolderDialogAnswerer = std::function<std::optional<QString>(const FolderRequest&)>;
void SetFolderDialogAnswerer(FolderDialogAnswerer answerer);
