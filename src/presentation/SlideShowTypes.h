// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFlags>

// Settings types of the slide-show view, named as the presentation sets them.

enum class SlideItemKind { ikImage };

enum class SlideItemMode { imNormal, imStretch };

// The order the show goes through the slides: by name, by the date each
// photo was taken, or shuffled.
enum class SlideOrder { Name, Date, Random };

enum SlideTransition { stFade = 0x1, stPlaceHolder = 0x2 };
Q_DECLARE_FLAGS(SlideTransitions, SlideTransition)
Q_DECLARE_OPERATORS_FOR_FLAGS(SlideTransitions)

// The effect of a change of slide: the pictures move vertically.
enum SlideAnimation { saBottomToTop = 0x1 };
Q_DECLARE_FLAGS(SlideAnimations, SlideAnimation)
Q_DECLARE_OPERATORS_FOR_FLAGS(SlideAnimations)

// A fill: the background uses the colours and the glow, the placeholder its
// colour, outline and opacity.
struct SlideFill {
    QColor Color;
    QColor ColorTo;
    QColor BorderColor;
    QColor GlowRadialColor;
    int Opacity = 255;

    friend bool operator==(const SlideFill&, const SlideFill&) = default;
};

struct SlideMargins {
    int Left = 10;
    int Top = 10;
    int Right = 10;
    int Bottom = 10;

    friend bool operator==(const SlideMargins&, const SlideMargins&) = default;
};
