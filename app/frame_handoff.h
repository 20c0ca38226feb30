// The main thread's part of showing one frame. A frame the display lent
// (image_loans.h) is shown as it is: the item's pixmap shares its bytes, and
// the loan ends when the item lets go of it for the next frame. Any other
// frame is the display's to overwrite once the hand-off returns, so it is
// copied into the window's own image, which the pixmap then shares; reusing
// that image spares a fresh allocation (and its page faults) per frame, and
// the item lets go of the last frame first, so the copy never detaches.
#pragma once

#include "imageproc/mipparallel.h"

#include <QGraphicsPixmapItem>
#include <QImage>
#include <QPixmap>

#include <tbb/blocked_range.h>

#include <cstring>

// The display thread waits in the blocking hand-off while this runs, so the
// pipeline's workers are idle: the copy goes in bands of rows on all of them
// (one thread copying a 12 MP frame took as long as a third of the pipeline).
inline void hand_off_frame(QGraphicsPixmapItem *item, QImage &shown, const QImage &frame, bool lent)
{
    if (lent) {
        item->setPixmap(QPixmap::fromImage(frame));
        shown = QImage();
        return;
    }
    if (shown.size() != frame.size() || shown.format() != frame.format())
        shown = QImage(frame.size(), frame.format());
    item->setPixmap(QPixmap());
    const size_t rowBytes = static_cast<size_t>(frame.width()) * 4;
    const qsizetype fromStride = frame.bytesPerLine(), toStride = shown.bytesPerLine();
    const uchar *from = frame.constBits();
    uchar *to = shown.bits();
    const bool packed = fromStride == toStride && static_cast<size_t>(fromStride) == rowBytes;
    mip::parallelRows(tbb::blocked_range<int>(0, frame.height(), 32), [&](const tbb::blocked_range<int> &rows) {
        if (packed) {
            memcpy(to + rowBytes * static_cast<size_t>(rows.begin()),
                   from + rowBytes * static_cast<size_t>(rows.begin()), rowBytes * rows.size());
            return;
        }
        for (int y = rows.begin(); y < rows.end(); ++y)
            memcpy(to + toStride * y, from + fromStride * y, rowBytes);
    });
    item->setPixmap(QPixmap::fromImage(shown));
}
