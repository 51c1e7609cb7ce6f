// Turning a decoded raster into the picture as it is meant to be seen, by the orientation value
// that TIFF files and the EXIF data of JPEG files carry.
#pragma once

#include "cover/cover_image.h"
#include "cover/picture_bytes.h"

namespace qmv {

// Orientation values: where the stored raster's first row and first column are to be seen.
enum PictureOrientation : int {
    kTopLeft = 1,      // as stored
    kTopRight = 2,     // mirrored left to right
    kBottomRight = 3,  // turned half way round
    kBottomLeft = 4,   // upside down
    kLeftTop = 5,      // transposed: stored rows are the columns from the left
    kRightTop = 6,     // to be turned a quarter clockwise
    kRightBottom = 7,  // transposed across the other diagonal
    kLeftBottom = 8,   // to be turned a quarter anticlockwise
};

// Rearranges picture, which holds the raster as stored (rows from the first stored one), into
// the picture as seen. Values 5 to 8 swap width and height. Works in place, with at most one bit
// per pixel of working memory; false, with the picture as stored, when that memory cannot be had.
// Other values leave the picture as it is.
bool OrientCoverImage(CoverImage* picture, int orientation);

// The orientation value (1 to 8) of a TIFF file, tag 274 of its first directory; 1 when there is
// none or it is out of range.
int TiffOrientation(const PictureBytes& tiff);

// The orientation value (1 to 8) of the EXIF data a JPEG file's APP1 segment holds: "Exif", two
// zero bytes, then a TIFF structure whose first directory holds tag 274. 1 when there is none.
int ExifOrientation(FileBytes app1);

}  // namespace qmv
