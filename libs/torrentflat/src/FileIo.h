// Whole reads and writes at an offset, and the part file's fix-up before a skipped file
// is taken back, for the disk back end.
#pragma once

#include <cstdint>
#include <string>

namespace ltflat {

// False with errno set.
bool WriteAll(int fd, const char *p, std::int64_t n, std::int64_t off);
// False when the file ends first or the read fails.
bool ReadAll(int fd, char *p, std::int64_t n, std::int64_t off);
// Lengthens the part file at path to end on a whole slot (see FileIo.cpp).
void EndPartFileOnWholeSlot(const std::string &path);

} // namespace ltflat
