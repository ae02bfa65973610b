// SPDX-License-Identifier: MIT
#include "FolderEdit.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

// Lets a folder be typed or picked: the button at the end of the field and F4 both lead to
// browse(), which asks m_chooser for a folder and writes the answer into the text. Unless
// replaced, m_chooser is runDialog(), which sets up a QFileDialog with prepareDialog() and places
// it with dialogPosition(). An empty answer stands for a cancelled dialog and leaves the text
// alone.
FolderEdit::FolderEdit(QWidget* parent)
    : QLineEdit(parent), m_chooser([this](const QString& start) { return runDialog(start); }) {
    // The line edit places the action's button at its right end and keeps
    // the text clear of it.
    QAction* browseAction = addAction(QIcon(folderPicture()), QLineEdit::TrailingPosition);
    connect(browseAction, &QAction::triggered, this, &FolderEdit::browse);
    // addAction() returns the action, not the button the line edit made for it, so the button is
    // picked out of the objects tied to the action.
    for (QObject* associated : browseAction->associatedObjects()) {
        if (auto* button = qobject_cast<QToolButton*>(associated)) {
            m_browse = button;
            m_browse->setFocusPolicy(Qt::NoFocus);
            m_browse->setCursor(Qt::ArrowCursor);
        }
    }
    Q_ASSERT(m_browse);
}

void FolderEdit::browse() {
    const QString start = text().isEmpty() ? QDir::currentPath() : text();
    const QString chosen = m_chooser(start);
    // Setting an equal text again would still move the cursor and clear the undo history.
    if (!chosen.isEmpty() && chosen != text())
        setText(chosen);
}

QPoint FolderEdit::dialogPosition(const QSize& dialog, const QPoint& anchor,
                                  const QRect& workArea) {
    QPoint position = anchor;
    // With a work area 1920 wide from 0, a dialog 600 wide anchored at x 1500 would end at 2100,
    // so it moves to 900.
    if (position.x() + dialog.width() > workArea.x() + workArea.width())
        position.rx() -= dialog.width();
    if (position.y() + dialog.height() > workArea.y() + workArea.height())
        position.ry() = workArea.y() + workArea.height() - dialog.height() - 64;
    return position;
}

QPixmap FolderEdit::folderPicture() {
    QImage picture(12, 11, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(192, 192, 192));
    painter.drawPolygon(QPolygon(
        {QPoint(0, 1), QPoint(3, 1), QPoint(4, 2), QPoint(9, 2), QPoint(9, 10), QPoint(0, 10)}));
    painter.setBrush(QColor(255, 255, 0));
    painter.drawPolygon(QPolygon({QPoint(0, 10), QPoint(2, 5), QPoint(11, 5), QPoint(9, 10)}));
    painter.end();
    return QPixmap::fromImage(picture);
}

void FolderEdit::keyPressEvent(QKeyEvent* event) {
    // Only the bare key is taken; with a modifier, as in Alt+F4, the event goes on to the line
    // edit.
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier) {
        browse();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void FolderEdit::prepareDialog(QFileDialog& dialog, const QString& folder) {
    dialog.setFileMode(QFileDialog::Directory);
    // Read-only only disables the new-folder button; it is hidden as well.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    // The folder itself is selected, shown among its parent's entries.
    const QFileInfo info(QDir::cleanPath(folder));
    const QDir parent = info.absoluteDir();
    // A root has no parent to be listed in, and a path that is no existing folder cannot be
    // selected there; the dialog is then pointed at the path itself.
    if (info.isDir() && !info.isRoot() && !info.fileName().isEmpty()) {
        dialog.setDirectory(parent);
        dialog.selectFile(info.fileName());
    } else {
        dialog.setDirectory(folder);
    }
    // Looked up by its object name inside Qt's own dialog, so it may not be found.
    if (auto* newFolder = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton")))
        newFolder->hide();
}

QString FolderEdit::runDialog(const QString& startFolder) {
    // Where the desktop offers its own folder chooser through Qt, that one
    // is used; otherwise Qt's own dialog.
    QFileDialog dialog(window(), QStringLiteral("Select Directory"));
    prepareDialog(dialog, startFolder);
    dialog.setWindowModality(Qt::WindowModal);
    // The dialog has not been shown yet; this settles the size that the placing below works with.
    dialog.adjustSize();
    const QScreen* screen = this->screen();
    dialog.move(dialogPosition(dialog.size(), mapToGlobal(QPoint(0, height())),
                               screen->availableGeometry()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}
