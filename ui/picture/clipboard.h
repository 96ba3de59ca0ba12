#pragma once

class TPictureForm;

// Copying a picture window's page to the clipboard.
namespace clipboard {

// The part on show, pixel for pixel as on screen, and the whole page, to the
// clipboard, told in the status bar.
void CopyShownPart(const TPictureForm& form);
void CopyPage(TPictureForm& form);

} // namespace clipboard
