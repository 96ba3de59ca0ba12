#pragma once

#include "platform/mdichild.h"

#include <cstdint>

class QImage;
class QString;
class TMainForm;
struct RowsIn;
struct TRect;

// The quick-view window: a fixed 200 x 144 client area into which the contents
// tree draws quick-view pictures and the picture windows their magnifier.
class TThumbnailForm : public TMdiChild {
    Q_OBJECT
public:
    explicit TThumbnailForm(TMainForm* frame);
    ~TThumbnailForm() override;

    void FormCreate();
    void FormPos();
    void FormActivate() override;
    void FormDestroy();
    void FormClose(TCloseAction& action) override;

    // Shows the quick-view picture of page, with the entry's title in the caption.
    void ShowQuickPicture(int32_t page, const QString& title, const QImage& picture);
    // Shows the magnifier's view: the from rectangle of a page over the whole
    // window; of a page still coming in, only the rows given (the rest as background).
    void ShowMagnifier(const QImage& page, const TRect& from, const RowsIn* rows = nullptr);

    // The page whose quick-view picture is on show; 0 for none or the magnifier.
    int32_t ShownPage() const { return ShownPage_; }

private:
    int32_t ShownPage_ = 0;
};

extern TThumbnailForm* ThumbnailForm;
