// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QFont;
class QMessageBox;
class QWidget;

// The application's error report: a critical message box captioned with the
// application title, with one OK button.
namespace ErrorReport {

// The title of the program's message boxes.
QString applicationTitle();

// The text shown for an error message: a full stop is added when the last
// character comes after '.' in character order.
QString textFor(const QString& message);

// The width a caption bar needs for `title` in `font`: the text and room for
// the icon and the close box, each as wide as the bar is high.
int captionWidth(const QFont& font, const QString& title, int barHeight);

// The report's box for `text`, owned by `owner`: only a close box in its
// caption bar, and at least as wide as its caption needs.
std::unique_ptr<QMessageBox> makeBox(const QString& text, QWidget* owner);

// Shows the report for `message` (modal, owned by the active window).
void show(const QString& message);

// Tests replace the message box with a recorder; an empty function restores it.
void setPresenter(std::function<void(const QString& text)> presenter);

// Runs a handler; an AppError (or any std::exception) that leaves it is shown
// in the error report and the program goes on with its next event.
void guard(const std::function<void()>& handler);

} // namespace ErrorReport
