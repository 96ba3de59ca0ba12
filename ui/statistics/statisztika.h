#pragma once

#include <QWidget>

#include <vector>

class QCloseEvent;
class QMdiArea;
class QResizeEvent;
class QString;
class TColorAlignedListBox;

// The statistics window: a list of diagnostic markup lines (page-load times,
// facts about the data volume). Lines arrive through DeliverToStatisticsWindows,
// which the main frame's SendStat calls.
class TStatisticsForm : public QWidget {
    Q_OBJECT
public:
    explicit TStatisticsForm(QWidget* parent = nullptr);
    ~TStatisticsForm() override;

    TColorAlignedListBox* ColorAlignedListBox1;

    // Appends one line at the end of the list: what SendStat does for each window.
    void AddLine(const QString& line);

    void FormCreate();
    void FormResize();

    // Every statistics window that exists now, oldest first.
    static const std::vector<TStatisticsForm*>& Instances();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// Appends the line to every statistics window that exists; with none, the line is dropped.
void DeliverToStatisticsWindows(const QString& line);

// Creates a statistics window as a child of the MDI area, shows and activates it.
TStatisticsForm* OpenStatisticsWindow(QMdiArea& area);
