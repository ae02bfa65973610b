// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>
#include <functional>

class QFileDialog;
class QToolButton;

// A one-line folder field with a browse button at its right end; the button
// or F4 opens a folder dialog below the field.
class FolderEdit : public QLineEdit {
    Q_OBJECT
public:
    // Asks for a folder, starting at `startFolder`; an empty text means cancelled.
    using Chooser = std::function<QString(const QString& startFolder)>;

    explicit FolderEdit(QWidget* parent = nullptr);

    // Replaces the folder dialog (tests).
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    QToolButton* browseButton() const { return m_browse; }

    // Opens the chooser; a chosen folder other than the text replaces it.
    void browse();

    // Where the dialog goes: its top-left at `anchor`, moved left by its width
    // when it would pass the work area's right edge, and its top at the work
    // area's bottom less its height less 64 when it would pass the bottom.
    static QPoint dialogPosition(const QSize& dialog, const QPoint& anchor, const QRect& workArea);

    // Sets up the folder dialog: folders only, no button for a new folder,
    // and `folder` selected among its parent's entries.
    static void prepareDialog(QFileDialog& dialog, const QString& folder);

    // The 12 x 11 open-folder picture of the browse button.
    static QPixmap folderPicture();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString runDialog(const QString& startFolder);

    QToolButton* m_browse = nullptr;
    Chooser m_chooser;
};
