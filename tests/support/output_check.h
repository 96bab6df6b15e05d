// The check that an output frame is what its marks make of the source.
#pragma once

#include <string>

#include "markmap/marks.h"
#include "tests/support/frames.h"

namespace testing_support {

// The first byte of `out` that the marks do not explain, as "row Y, byte K:
// V where the marks give E", or an empty string. Each byte is the source's,
// except that
// - without check mode, the four bytes of a macropixel marked MARK_REPAIR in
//   rows 1 to height - 2 are the 1-2-1 blend of the source rows above, at
//   and below them, rounded down;
// - in check mode, U and V of every macropixel from kFirstPaintedRow on are
//   the paint of its mark.
// `marks` holds a row of marks for each row of the images, one for each of
// their width / 2 macropixels; the half macropixel that ends a row of odd
// width is the source's.
std::string UnexplainedOutput(const Image& source, const Image& out,
                              const kestrova::MarkRows& marks, bool checkmode);

}  // namespace testing_support
