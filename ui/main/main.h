#pragma once

#include <QMainWindow>

// The main frame: the MDI frame that holds every other window of the program.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;
};

// The one main frame of the run, created by the program entry.
extern TMainForm* MainForm;
