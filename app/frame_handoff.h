// The main thread's part of showing one frame: the wrapped display buffer is
// copied into the window's own image, which the item's pixmap then shares.
// Reusing that image spares a fresh allocation (and its page faults) per
// frame; the item lets go of the last frame first, so the copy never
// detaches.
#pragma once

#include <QGraphicsPixmapItem>
#include <QImage>
#include <QPixmap>

#include <cstring>

inline void hand_off_frame(QGraphicsPixmapItem *item, QImage &shown, const QImage &frame)
{
    if (shown.size() != frame.size() || shown.format() != frame.format())
        shown = QImage(frame.size(), frame.format());
    item->setPixmap(QPixmap());
    const size_t rowBytes = static_cast<size_t>(frame.width()) * 4;
    if (shown.bytesPerLine() == frame.bytesPerLine() && static_cast<size_t>(frame.bytesPerLine()) == rowBytes) {
        memcpy(shown.bits(), frame.constBits(), rowBytes * static_cast<size_t>(frame.height()));
    } else {
        for (int y = 0; y < frame.height(); ++y)
            memcpy(shown.scanLine(y), frame.constScanLine(y), rowBytes);
    }
    item->setPixmap(QPixmap::fromImage(shown));
}
