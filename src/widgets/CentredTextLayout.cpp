// SPDX-License-Identifier: MIT
#include "CentredTextLayout.h"

#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

QRectF layoutCentred(QTextLayout& layout, const QRectF& box) {
    // Lines are placed by hand below, so the layout itself must not shift them.
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);

    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        // Provisional position: y is the offset from the block's top, since the total height is
        // known only after the last line.
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();

    // With a box 100 high at 0, a 40 high block starts at 30; a 140 high one starts at -20 and
    // overflows equally at both ends.
    const qreal top = box.top() + (box.height() - height) / 2;
    // Both edges start at the opposite side, so the first line replaces them.
    qreal left = box.right();
    qreal right = box.left();
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        const qreal x = box.left() + (box.width() - line.naturalTextWidth()) / 2;
        line.setPosition(QPointF(x, top + line.position().y()));
        left = std::min(left, x);
        right = std::max(right, x + line.naturalTextWidth());
    }
    if (layout.lineCount() == 0)
        return QRectF(box.center(), QSizeF(0, 0));
    return QRectF(left, top, right - left, height);
}
