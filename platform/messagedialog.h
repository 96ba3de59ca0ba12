#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The platform's modal message box: a caption, an icon, a text and buttons.
// Tests install an answerer that records the request and picks a button, so
// no test ever waits on a real dialog.
struct MessageRequest {
    enum class Icon { Error, Question, Warning };
    QString caption;
    QString text;
    Icon icon = Icon::Error;
    QStringList buttons;
    int defaultButton = 0; // Enter
    int cancelButton = 0;  // Esc and the close box
};

// Returns the index of the button chosen.
using MessageAnswerer = std::function<int(const MessageRequest&)>;

int ShowMessage(const MessageRequest& request);

// The error dialog of the system: caption "Hiba!", error icon, one button "Ok".
void ShowErrorDialog(const QString& text);

// Replaces the real dialog; an empty answerer brings it back.
void SetMessageAnswerer(MessageAnswerer answerer);
