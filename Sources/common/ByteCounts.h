// ByteCounts.h: a byte count as text. Safe on any thread.
#pragma once

#include <QString>

namespace helpers
{

// With x the count in single precision: below 1024 "%.0f bytes" of x, below 1048576 "%.1f KB" of
// x / 1024, else "%.1f MB" of x / 1048576 ("1023 bytes", "1.5 KB", "1.0 MB").
QString numberAsByteSize(double bytes);

} // namespace helpers
