// SPDX-License-Identifier: MIT
#include "LinkLabel.h"

#include <QDesktopServices>
#include <QUrl>

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    // If QLabel opened links itself it would not emit linkActivated, and openLink would never run.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QLabel::linkActivated, this, &LinkLabel::openLink);
}

bool LinkLabel::opensTarget(const QString& target) {
    // A target such as "help.html" contains neither mark, so clicking it does nothing.
    return target.contains(QLatin1String("://")) || target.contains(QLatin1String("mailto:"));
}

void LinkLabel::openLink(const QString& target) {
    if (opensTarget(target))
        QDesktopServices::openUrl(QUrl(target));
}
