#pragma once

#include "platform/mdichild.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <string>

class QByteArray;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TFindBar;
class TMainForm;

// The contents window: the atlas's table of contents as a tree. Resting the
// pointer on an entry shows its quick-view picture; releasing a button on it
// opens its page, in a new picture window when Shift is held.
class TLibraryForm : public TMdiChild {
    Q_OBJECT
public:
    explicit TLibraryForm(TMainForm* frame);
    ~TLibraryForm() override;

    void FormCreate();
    void FormResize() override;
    void FormPos();
    void FormActivate() override;
    void FormDestroy();
    void FormClose(TCloseAction& action) override;
    void kifejt(int32_t Level);
    int32_t SearchforNode(const QTreeWidgetItem* Node) const;

    // Loads page Page into the front picture window and reports the time it took.
    void PicLoad(int32_t Page);

    void TreeView1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void TreeView1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    QTreeWidget* TreeView1;
    // Above the tree, hidden until the reader looks for a place (Ctrl+F).
    TFindBar* FindBar = nullptr;

    // How long a quick-view picture stays on show before its page is decoded
    // ahead in the background, and a shown page before the next one is.
    // A page shown with damage libjpeg decoded on from: the status bar names
    // it first ("A lap sérült: " and libjpeg's warning), whenever the page is
    // shown; no other remark about the page takes its place.
    void NotePageDamage(int32_t page, const std::string& warning);

    static void SetDecodeAheadDelays(int hoverMs, int nextPageMs);
    static int HoverDecodeDelay();
    static int NextPageDecodeDelay();
    // The page that the decode-ahead timer will ask for (0 for none), and asks now.
    int32_t PendingDecodeAhead() const { return AheadPage; }
    void DecodeAheadNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* NodeAt(int X, int Y) const;
    void ScheduleDecodeAhead(int32_t page, int delayMs);

    // A page too big for its share of the page cache that has no restart
    // markers was decoded whole: the status bar says, once a page, what makes
    // it open at once.
    void NoteOpenedWhole(int32_t page);

    QTimer* AheadTimer;
    int32_t AheadPage = 0;
    QSet<int32_t> NotedWhole; // the pages NoteOpenedWhole has spoken of
    QHash<int32_t, QString> DamagedPages; // what the status bar says of each damaged page
};

extern TLibraryForm* LibraryForm;

// Makes the contents' nodes of the catalogue loaded now on a thread of their
// own, for the first contents window to take: at start-up they are made while
// the frame is. Only the shared state is read meanwhile, never written.
void PrepareContentsTree();
// Lets go of nodes prepared and not taken (waiting for them first).
void DropPreparedContents();
