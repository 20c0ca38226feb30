// The left and right mouse-selection records of a camera slot's image view.
#pragma once

// Written by the image view on the main thread, read and fitted to the image
// by the display thread; the view and the display take turns, so the record
// holds plain fields.
struct CMouse {
    unsigned char bCursorReadout;
    int nMode; // 0 none, 1 horizontal line, 2 vertical line, 3 box, 4 cross
    int nCursorX, nCursorY;
    int x0, y0;
    int x1, y1;
    unsigned char bReserved;
    int nAnchorX, nAnchorY;
    int nLine;
    unsigned char red, green, blue;
    int nRawType;
    unsigned char bReserved2;
    int nRaw;
    int nLuma, nChroma1, nChroma2;
    int nRed, nGreen, nBlue;
    int nWidth, nHeight; // the image size the coordinates hold for; 0 before

    // Fits the record to an image of width x height, scaling from the size
    // it held before; with the quadrant rule a box stays in one sub-image.
    void Constrain(int width, int height, bool quadrant);
    // A box the user dragged. A press that was not dragged leaves both
    // corners on one pixel: that selects nothing to save or measure.
    bool HoldsBox() const { return nMode == 3 && (x0 != x1 || y0 != y1); }
};

// Where a selection lies in the frame the sensor sent, and that frame's
// size: kept with a stored session, so that the selection comes back over
// the same sensor pixels whatever the view's stages do to the picture then.
// A box holds its rectangle, a row, a column or a point its one pixel.
struct MouseSource {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive
    int frameWidth = 0, frameHeight = 0; // 0 when the view placed it nowhere
    bool Held() const { return frameWidth > 0 && frameHeight > 0; }
};
