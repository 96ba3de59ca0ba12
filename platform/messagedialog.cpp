/*
 * Shows a modal message and returns the index of the button chosen. A request goes to the
 * installed answerer if there is one, else to a QMessageBox over the active window. The answerer
 * lives in one function-local static that is read at each message, so installing or clearing it
 * takes effect from the next message on.
 */
#include "platform/messagedialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

MessageAnswerer& Answerer()
{
    static MessageAnswerer answerer;
    return answerer;
}

int RunMessageBox(const MessageRequest& request)
{
    const QMessageBox::Icon icon = request.icon == MessageRequest::Icon::Error      ? QMessageBox::Critical
                                   : request.icon == MessageRequest::Icon::Warning ? QMessageBox::Warning
                                                                                   : QMessageBox::Question;
    QMessageBox box(icon, request.caption, request.text, QMessageBox::NoButton, QApplication::activeWindow());
    QList<QAbstractButton*> buttons;
    for (const QString& text : request.buttons)
        buttons.append(box.addButton(text, QMessageBox::AcceptRole));
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.value(request.defaultButton)));
        box.setEscapeButton(buttons.value(request.cancelButton));
    }
    box.exec();
    // A box closed without one of the added buttons, or a request that had none, makes indexOf
    // give -1; the cancel index is returned then.
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : request.cancelButton;
}

} // namespace

int ShowMessage(const MessageRequest& request)
{
    if (Answerer())
        return Answerer()(request);
    return RunMessageBox(request);
}

void ShowErrorDialog(const QString& text)
{
    ShowMessage({QStringLiteral("Hiba!"), text, MessageRequest::Icon::Error, {QStringLiteral("Ok")}, 0, 0});
}

void SetMessageAnswerer(MessageAnswerer answerer)
{
    Answerer() = std::move(answerer);
}
