#pragma once

#include <QString>
#include <functional>

class QWidget;

// The application's error report: a critical message box captioned with the
// application title, with one OK button.
namespace ErrorReport {

// The title of the program's message boxes.
QString applicationTitle();

// The text shown for an error message: a full stop is added when the last
// character comes after '.' in character order.
QString textFor(const QString& message);

// Shows the report for `message` (modal, owned by the active window).
void show(const QString& message);

// Tests replace the message box with a recorder; an empty function restores it.
void setPresenter(std::function<void(const QString& text)> presenter);

// Runs a handler; an AppError (or any std::exception) that leaves it is shown
// in the error report and the program goes on with its next event.
void guard(const std::function<void()>& handler);

} // namespace ErrorReport
