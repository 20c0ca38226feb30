// Where a place the user points at in the shown image lies in the frames the
// pipeline read on its way there. Every stage that moves pixels records what
// it did to the frame in flight; the pipeline publishes the record with the
// size of the image it ended with, so that a selection made on that image
// is read at the same place by every consumer, whichever frame it reads.
#pragma once

// The frames a consumer reads, in the order the stages make them.
enum class FrameStage {
    Grabbed,  // the frame as the sensor sent it
    Raw,      // the raw image after the raw stages (de-interlacing, column-wise stereo)
    Filtered, // the demosaic's image, before the RGB stages
};

// A rectangle of a frame, or why the place shown has none.
struct ViewPlace {
    bool ok = false;
    int x = 0, y = 0, w = 0, h = 0;
    const char *why = "";
};

// What the stages did to one frame, from the grabbed frame to the shown
// image.
struct ViewSteps {
    int rawWidth = 0, rawHeight = 0;
    int fieldOrder = 0; // de-interlacing: 0 none, 1 top first, 2 bottom first, else each field row twice
    int colwise = 0;    // column-wise stereo: 0 none, 1 or 2 the byte that leads a pair
    int zoom = 1;       // the sensor's zoom: each sample sent zoom times each way
    bool postview = false; // the filter showed the frame's post-view, no part of its main image
    int cropX = 0, cropY = 0; // the demosaic's first pixel in the raw image
    int filteredWidth = 0, filteredHeight = 0;
    int binX = 1, binY = 1;
    int dvsX = 0, dvsY = 0, dvsSplit = 0; // stabilisation: columns left of split read dvsX, dvsY further
    int merge = 0, shiftX = 0, shiftY = 0, rightColumn = 0; // stereo merge
    int orientation = 0; // 1 mirrored across, 2 upside down, 3 both
    int shownWidth = 0, shownHeight = 0;
};

class CViewMap {
  public:
    CViewMap() = default;
    explicit CViewMap(const ViewSteps &steps) : m_Steps(steps), m_bKnown(true) {}

    // The rectangle of the frame at the stage that the shown pixels x0..x1,
    // y0..y1 (inclusive, in any order) come from. A box cut by the image's
    // edge is cut to it. Not ok where one shown pixel has no single source
    // (a mixed stereo pixel, the background beside a merge, a shift's black
    // margin) or the pixels' sources make no one rectangle (the rows of two
    // fields). Before any frame was shown the places are the same.
    ViewPlace Rect(int x0, int y0, int x1, int y1, FrameStage stage) const;
    // The frame's pixel a shown pixel comes from: the first of the block
    // binned into it, of the pair a column-wise stereo pixel is made of.
    ViewPlace Point(int x, int y, FrameStage stage) const;
    // The smallest shown box whose pixels' sources hold the frame's
    // rectangle `source` at the stage (one pixel for a source of one); of
    // two such places (the column-wise stereo's cameras) the one nearer
    // nearX, nearY. Not ok when no shown pixels hold all of it.
    ViewPlace Shown(const ViewPlace &source, FrameStage stage, int nearX, int nearY) const;
    // True once a frame was shown: the places are then those of its stages.
    bool Known() const { return m_bKnown; }
    // True when some stage after the raw ones moves or resizes the picture.
    bool Moves() const;
    const ViewSteps &Steps() const { return m_Steps; }

  private:
    struct Span {
        int from, to; // inclusive
    };
    bool Filtered(Span &x, Span &y, const char *&why) const;
    bool Unmerge(Span &x, Span &y, const char *&why) const;
    bool Grabbed(Span &x, Span &y, bool point, const char *&why) const;
    ViewPlace Place(int x0, int y0, int x1, int y1, FrameStage stage, bool point) const;
    bool Locate(int gx, int gy, FrameStage stage, bool point, int &sx, int &sy) const;
    void Nearest(bool across, int target, FrameStage stage, bool point, int &sx, int &sy) const;

    ViewSteps m_Steps{};
    bool m_bKnown = false;
};
