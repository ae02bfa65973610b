// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>

// The soft shadow behind a rounded panel: a rounded rectangle the size of the
// whole panel whose opacity rises from zero at its outline to full strength a
// band's width inside it.
namespace PanelShadow {

inline constexpr qreal radius = 10.0;
inline constexpr qreal band = 10.0;
inline constexpr int fullAlpha = 180;
inline const QColor colour{128, 128, 128};

// Opacity (0..fullAlpha) of the shadow at a point of a panel of the given size.
int alphaAt(const QSizeF& panel, const QPointF& point);

// The shadow of a panel of the given size, one value per pixel centre.
QImage image(const QSize& panel);

} // namespace PanelShadow
