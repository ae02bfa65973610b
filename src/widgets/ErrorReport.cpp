// SPDX-License-Identifier: MIT
#include "ErrorReport.h"

#include "AppError.h"
#include "WindowKinds.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

namespace ErrorReport {

namespace {
// Returned by reference so that setPresenter can replace the stored function; it is created on
// first use.
std::function<void(const QString&)>& presenter() {
    static std::function<void(const QString&)> instance;
    return instance;
}
} // namespace

QString applicationTitle() {
    return QStringLiteral("Kalvora Lide Show");
}

QString textFor(const QString& message) {
    // A final letter or digit sorts after the full stop and gets one; "!" and ")" sort before it
    // and stay as they are. The emptiness test must come first, as back() needs a character.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void show(const QString& message) {
    const QString text = textFor(message);
    if (presenter()) {
        presenter()(text);
        return;
    }
    // exec() blocks until the box is closed, and the temporary pointer then deletes it.
    makeBox(text, QApplication::activeWindow())->exec();
}

int captionWidth(const QFont& font, const QString& title, int barHeight) {
    // A title 120 wide and a bar 30 high give 120 + 3 * 30 = 210.
    return QFontMetrics(font).horizontalAdvance(title) + 3 * barHeight;
}

std::unique_ptr<QMessageBox> makeBox(const QString& text, QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, applicationTitle(), text,
                                             QMessageBox::Ok, owner);
    box->setWindowFlags(WindowKinds::errorReport());
    // Texts carry what servers send and paths users type: never markup.
    box->setTextFormat(Qt::PlainText);
    // The window manager draws the caption in its own font, mostly bold;
    // the box sizes itself to its layout, so a spacer row holds the width.
    QFont captionFont = box->font();
    captionFont.setBold(true);
    const int barHeight = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box.get());
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // Placed in a new row below the existing ones and across all columns. Its height is 0, so
        // it only widens the box; the grid takes ownership of it.
        grid->addItem(new QSpacerItem(captionWidth(captionFont, applicationTitle(), barHeight), 0,
                                      QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

void setPresenter(std::function<void(const QString&)> recorder) {
    presenter() = std::move(recorder);
}

void guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const AppError& error) {
        show(error.message());
    } catch (const std::exception& error) {
        // what() yields bytes, which are decoded in the local encoding. Anything thrown that is
        // neither type passes on to the caller.
        show(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace ErrorReport
