#include "ErrorReport.h"

#include "AppError.h"

#include <QApplication>
#include <QMessageBox>

namespace ErrorReport {

namespace {
std::function<void(const QString&)>& presenter() {
    static std::function<void(const QString&)> instance;
    return instance;
}
} // namespace

QString applicationTitle() {
    return QStringLiteral("Kalvora Lide Show");
}

QString textFor(const QString& message) {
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
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Texts carry what servers send and paths users type: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
        show(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace ErrorReport
