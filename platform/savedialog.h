#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The platform's file-save dialog. It keeps the last chosen name, which the
// next run proposes. Tests answer it through a seam instead of a real dialog.
class TSaveDialog : public QObject {
    Q_OBJECT
public:
    explicit TSaveDialog(QObject* parent = nullptr);

    QString Title;
    QString FilterName;
    QString FilterPattern;
    QString FileName;

    // True when the user chose a name (now in FileName); false on cancel.
    bool Execute();
};

// The name a test's answerer chooses, or nothing for cancel.
using SaveDialogAnswerer = std::function<std::optional<QString>(const TSaveDialog&)>;
void SetSaveDialogAnswerer(SaveDialogAnswerer answerer);

class QDialog;
// Runs a modal dialog; a test's answerer sets its controls and closes it instead.
using ModalAnswerer = std::function<void(QDialog&)>;
int ExecModal(QDialog& dialog);
void SetModalAnswerer(ModalAnswerer answerer);
