#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

#include <exception>
#include <utility>

// The name shown for the running program and the caption of the general error report.
inline const QString kApplicationTitle = QStringLiteral("Kandrelo");

// The application object. An error that escapes an event handler is shown in
// the general error report and the program goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The font every window of the program uses: Liberation Sans of 8 points, a
// sans with Arial's widths, so that captions fit the sizes the forms were laid
// out for in the original platform's 8-point screen font.
QFont UserInterfaceFont();

// Sets the user interface's font and makes Qt's own dialogs and buttons speak
// Hungarian, whatever the machine's locale. The application object calls it.
void SetUpUserInterface();

// The general error report: a message box with the application's title, the
// error icon, the error's text and one button "Ok".
void ReportException(const std::exception& error);
void ReportUnknownException();

// Runs a handler's work; an error it throws ends that work and is reported,
// after everything the work created has been released by its destructors.
template <typename Work>
void Guarded(Work&& work)
{
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& error) {
        ReportException(error);
    } catch (...) {
        ReportUnknownException();
    }
}
