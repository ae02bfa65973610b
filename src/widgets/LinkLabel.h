// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// A rich-text label whose links open through the desktop's URL handler. The
// pointer is a hand over the whole label.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    // Only targets naming a scheme with "://", or mail addresses, are opened.
    static bool opensTarget(const QString& target);

    // Opens `target` when opensTarget() allows it.
    void openLink(const QString& target);
};
