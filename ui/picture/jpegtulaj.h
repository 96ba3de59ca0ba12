#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QSlider;

// The JPEG export options: quality and grey conversion. One instance lives for
// the whole run, so its controls keep the values of the last export.
class TJpegSetForm : public QDialog {
    Q_OBJECT
public:
    explicit TJpegSetForm(QWidget* parent = nullptr);
    ~TJpegSetForm() override;

    int Quality() const;
    bool Grey() const;

    QGroupBox* GroupBox1;
    QSlider* TrackBar1;
    QGroupBox* GroupBox2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox3;
    QPushButton* Button1;

    void Button1Click();
};

extern TJpegSetForm* JpegSetForm;
