// Rescaling a cover picture to a new size, stretched (the aspect ratio is not kept).
#pragma once

#include "cover/cover_image.h"

namespace qmv {

// Replaces picture's pixels by a smooth rescale of the whole picture to width by height, at the
// picture's own depth: 24-bit pictures by area averaging (each new pixel is the average of the
// source area it covers), 32-bit ones by Mitchell-Netravali resampling of all four samples. A
// picture that already has the size stays untouched. False, with the picture unchanged, when the
// new size is outside the picture limits or memory for the work cannot be had.
bool ScaleCoverImage(CoverImage* picture, int width, int height);

// A rescaled copy of picture at width by height made as ScaleCoverImage makes it (a plain copy
// when the size is the same), leaving picture as it is; none when memory cannot be had. The
// cover step uses it to make its scaled working copy in one go, without first copying every
// pixel of a large picture. rows_made, when given, is told as the copy's rows are made.
std::optional<CoverImage> ScaledCoverImage(const CoverImage& picture, int width, int height,
                                           const ScaledRowsMade& rows_made = {});

// The picture that source sends, source_width by source_height pixels at depth (24 or 32),
// scaled to width by height as ScaledCoverImage scales it, but made while the rows come in, so
// that the whole picture never needs to be held; rows that source does not send count as black.
// None, without asking source for anything, when a size is outside the picture limits or memory
// for the work cannot be had. rows_made, when given, is told each time new rows are made.
std::optional<CoverImage> ScaleCoverRows(int source_width, int source_height, int depth, int width,
                                         int height, CoverRowSource* source,
                                         const ScaledRowsMade& rows_made = {});

// The Mitchell-Netravali cubic with B = C = 1/3 at t.
double MitchellFilter(double t);

// The most taps one new sample takes when an axis goes from source_length to new_length samples.
int MitchellTapLimit(int source_length, int new_length);

// The taps of new position index on such an axis: writes the normalised weights of source
// positions first, first + 1, ... into weights (room for MitchellTapLimit) and their number into
// count, and returns first.
int MitchellTaps(int source_length, int new_length, int index, double* weights, int* count);

}  // namespace qmv
