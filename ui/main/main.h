#pragma once

#include "platform/mdiframe.h"

#include <QString>

#include <functional>

class QAction;
class QButtonGroup;
class QFrame;
class QMenu;
class QSlider;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;
class LatePlacement;
class TPictureForm;
class TShadowLabel;

// Which controls the tool bar shows; the only values ToolbarActivater takes.
inline constexpr int ToolbarNone = 0;
inline constexpr int ToolbarPicture = 1;
inline constexpr int ToolbarLibrary = 2;
inline constexpr int ToolbarQuickView = 3;

// The main frame: the MDI frame that holds the contents window, the quick-view
// window and the picture windows. Its tool bar shows the controls of the kind
// of child that is active; the controls it does not show wait in BufferPanel.
class TMainForm : public TMdiFrame {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    void kilepgombClick();
    void ToolbarActivater(int set);
    void TrackBar1Change();
    void SzabadmeretezesClick(QObject* Sender);
    void SendStat(const QString& line);
    void Kilps1Click();
    void TrackBar2Change();
    void NonvariantClick(QObject* Sender);
    void FormCreate();
    void FormActivate();
    void Ablakokelrendezse1Click();
    void Tipp(const QString& text);
    void Timer1Timer();
    void NyomtatasMouseMove(QObject* Sender);
    // Enables the print and copy commands while the active picture window holds a page.
    void UpdatePageCommands();

    // Shows the frame maximised, as the program starts it.
    void ShowMaximizedFrame();

    // The first picture window in the order of most recent activation: where pages load.
    TPictureForm* FrontPictureForm() const;

    // Shows the atlas on show, on volume, in the caption after the Parts' caption.


    // The height of StatusBar1, from which the children compute their places.
    int StatusBarHeight() const;

    // Lays out the windows now and, while a window manager is still giving the
    // frame its size, again at each new size (LatePlacement).
    void KeepLayout(std::function<void()> layout);
    // Ends KeepLayout's layout: the windows stay where they are put now.
    void ReleaseLayout();

    bool FirstActivation = true;

    QFrame* ButtonToolBar;
    QFrame* BufferPanel;
    QToolButton* Nyomtatas;
    QToolButton* Szabadmeretezes;
    QSlider* TrackBar1;
    QToolButton* sep1;
    QToolButton* Teljesmeret;
    QToolButton* Teljesmeret2;
    QToolButton* Nyomkovetes;
    QToolButton* sep2;
    QToolButton* ssep;
    QMenu* Nagyts1;
    QAction* Szabad1;
    QAction* N1001;
    QAction* Teljeskp1;
    QMenu* Nyomtats1;
    QAction* Belltsok1;
    QAction* Nyomtats2;
    QMenu* Atlasz1;
    QAction* Kilps1;
    QMenu* Kvets1;
    QAction* Gyorskp1;
    QAction* Nyomlvets1;
    // Commands beyond the tool bar's, for the page on show; after the menus above.
    QMenu* Lap1;
    QAction* Masolas1;
    QAction* Egeszlapmasolasa1;
    // Ways of viewing beyond the Parts' (full screen), after "&Mérés".
    QMenu* Nezet1;
    QSlider* TrackBar2;
    QToolButton* CloseButton;
    QToolButton* sepn1;
    QToolButton* gykep;
    QAction* N1;
    QAction* Ablakokelrendezse1;
    QToolButton* AblakRendezoButton;
    QToolButton* sepn2;
    TShadowLabel* ShadowLabel1;
    QStatusBar* StatusBar1;
    QTimer* Timer1;
    QButtonGroup* Group1;

signals:
    // Every line handed to SendStat, as the statistics windows receive it.
    void StatLine(const QString& line);
    // A picture window is made, before it is first shown.
    void PictureFormMade(TPictureForm* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A folder or a catalogue dropped on the frame opens that atlas in place.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What follows a picture window beyond the Parts (its history, the
    // overview, the page commands) listens to its signals from its start.
    void FollowPictureForm(TPictureForm* window);
    void BuildToolbarControls();
    void BuildMenu();
    void MoveToToolbar(QWidget* control);
    QToolButton* SpeedButton(const QString& name, const QString& hint, int width = 23);
    QToolButton* Gap(const QString& name, int width);
    QSlider* TrackBar(const QString& name, const QString& hint, int width, int maximum);

    LatePlacement* placement_;
};

// The one main frame of the run.
extern TMainForm* MainForm;
