/*
 * Declares four extern tables of 256 32-bit words each, in bwcipher.
 */
#pragma once
#include <QtGlobal>

namespace bwcipher {
extern const quint32 S1[256];
extern const quint32 S2[256];
extern const quint32 S3[256];
extern const quint32 S4[256];
} // namespace bwcipher
