#pragma once

#include "platform/mdichild.h"

#include <cstdint>

class TMainForm;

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

    // The page whose quick-view picture is on show; 0 for none or the magnifier.
    int32_t ShownPage = 0;
};

extern TThumbnailForm* ThumbnailForm;
