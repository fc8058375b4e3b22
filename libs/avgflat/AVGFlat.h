#ifndef AVGFLAT_H
#define AVGFLAT_H
/*
 * AVGFlat.so: the anti-virus engine's flat C interface, over libclamav.
 *
 * Every text argument is a NUL-terminated UTF-16 string (never null; an empty
 * text is an empty string). Integers are 32-bit signed. Buffers are allocated
 * by the caller with the sizes of the records below and filled by the call.
 * Records are packed and little-endian.
 *
 * Threads: the calls serialise among themselves on one engine lock, except
 * SetEventTerminated, which may be called from any thread at any time to stop
 * a running scan or update.
 *
 * Signatures: the engine loads every ClamAV signature database in the folder
 * of the database file it is given (the anti-virus folder). It never loads
 * native code from that folder or from anywhere else.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(AVGFLAT_BUILD)
#define AVGFLAT_API __attribute__((visibility("default")))
#else
#define AVGFLAT_API
#endif

typedef uint16_t TAVGChar; /* one UTF-16 unit */

/* Called while the library works; writes 1 into *abortFlag to stop it. */
typedef void (*TAbortCallback)(int32_t *abortFlag);

#pragma pack(push, 1)
/* Filled by GetAVGVersion (9 bytes). */
typedef struct TAVGVersionBuffer
{
    int32_t SdkVersion;  /* this interface's version */
    int32_t CoreVersion; /* the engine's functionality level */
    uint8_t Reserved;
} TAVGVersionBuffer;

/* Filled by GetVDBVersion (25 bytes). */
typedef struct TAVGVdbVersionBuffer
{
    int32_t Signatures; /* signatures in the database */
    uint8_t Reserved[16];
    int32_t Version; /* highest signed-database version, 0 without one */
    uint8_t Tail;
} TAVGVdbVersionBuffer;

/* Filled by ScanFile and ScanPath (1821 bytes). */
typedef struct TAVGScanResult
{
    TAVGChar Description[128];
    TAVGChar ScanPath[260];
    TAVGChar Location[260];
    TAVGChar Category[128];
    TAVGChar Name[130];
    int32_t Verdict; /* 1, 2 clean; 3 potentially dangerous; 4 potentially unwanted; 5 infected */
    uint8_t Reserved[5];
} TAVGScanResult;

/* Scan options (22 integers); Booleans are 0 or 1. */
typedef struct TAVGScanOptions
{
    int32_t sp;       /* priority 1..3 (not used by this engine) */
    int32_t dd;       /* detection depth 1..2: 2 also scans in all-match mode */
    int32_t u;        /* unpack archives */
    int32_t h;        /* heuristics */
    int32_t m;        /* detect malware: always on in this engine */
    int32_t r, b, e;  /* not used by this engine */
    int32_t c;        /* report macros */
    int32_t pd;       /* report protected documents (encrypted) */
    int32_t pa;       /* report protected archives (encrypted) */
    int32_t ab;       /* report archive bombs */
    int32_t mf;       /* scan media files: always on in this engine */
    int32_t i, ip, n; /* not used by this engine */
    int32_t d;        /* default scan options: the engine's standard set */
    int32_t a;        /* all scan options */
    int32_t ar;       /* all reports */
    int32_t rd;       /* archive recursion depth, 0 = 40 */
    int32_t max;      /* maximum number of files, 0 = no limit */
    int32_t maxsize;  /* maximum file size in bytes, 0 = no limit */
} TAVGScanOptions;
#pragma pack(pop)

#ifdef __cplusplus
#include <cstddef>
#define AVGFLAT_ASSERT static_assert
#else
#include <stddef.h>
#define AVGFLAT_ASSERT _Static_assert
#endif
AVGFLAT_ASSERT(sizeof(TAVGVersionBuffer) == 9, "version buffer");
AVGFLAT_ASSERT(offsetof(TAVGVersionBuffer, CoreVersion) == 4, "core version");
AVGFLAT_ASSERT(sizeof(TAVGVdbVersionBuffer) == 25, "database version buffer");
AVGFLAT_ASSERT(offsetof(TAVGVdbVersionBuffer, Version) == 20, "database version");
AVGFLAT_ASSERT(sizeof(TAVGScanResult) == 1821, "scan result");
AVGFLAT_ASSERT(offsetof(TAVGScanResult, ScanPath) == 256, "scan path");
AVGFLAT_ASSERT(offsetof(TAVGScanResult, Location) == 776, "location");
AVGFLAT_ASSERT(offsetof(TAVGScanResult, Category) == 1296, "category");
AVGFLAT_ASSERT(offsetof(TAVGScanResult, Name) == 1552, "name");
AVGFLAT_ASSERT(offsetof(TAVGScanResult, Verdict) == 1812, "verdict");
AVGFLAT_ASSERT(sizeof(TAVGScanOptions) == 88, "scan options");
AVGFLAT_ASSERT(offsetof(TAVGScanOptions, maxsize) == 84, "max size");
#undef AVGFLAT_ASSERT

/* Results of the scan, version and update calls. */
enum
{
    AVG_OK = 0,          /* success; for scans: nothing found */
    AVG_E_GENERIC = -1,  /* not supported, bad arguments */
    AVG_E_DATABASE = -2, /* no usable signature database */
    AVG_E_TARGET = -3,   /* the target cannot be read */
    AVG_E_STOPPED = -4,  /* stopped by the callback or SetEventTerminated */
    AVG_E_UPDATE = -5    /* the update source is missing, unsupported or unusable */
};

#ifndef AVGFLAT_TYPES_ONLY

/* Prepares the engine. dataPath: the anti-virus folder, or empty for the
 * default "$XDG_DATA_HOME/Brambleworth/avgx/". option 1 also loads the
 * signatures at once. Clears an earlier SetEventTerminated.
 * Returns 0, or AVG_E_DATABASE when option 1 found no usable signatures. */
AVGFLAT_API int32_t InitializeAVGFlat(const TAVGChar *dataPath, int32_t option, int32_t reserved);

/* Asks a running scan or update to stop, and every later one until the next
 * InitializeAVGFlat or FinalizeAVGFlat. Safe from any thread. */
AVGFLAT_API void SetEventTerminated(void);

/* Frees the engine; waits for a running call to end. */
AVGFLAT_API void FinalizeAVGFlat(void);

/* Fills buffer; returns 0. */
AVGFLAT_API int32_t GetAVGVersion(TAVGVersionBuffer *buffer);

/* The signature database in the folder of databaseFile: its signature count
 * and the highest version of its signed databases (.cvd/.cld). Returns 0, or
 * AVG_E_DATABASE when the folder holds no usable signature. */
AVGFLAT_API int32_t GetVDBVersion(const TAVGChar *databaseFile, TAVGVdbVersionBuffer *buffer);

/* Scans one file with the signatures in the folder of databaseFile (loaded
 * again when that folder changed). callback and options may be null.
 * Returns 0 when nothing was found, 1 with the threat in result, or one of the
 * negative AVG_E_ values (result then has Verdict 0). */
AVGFLAT_API int32_t ScanFile(const TAVGChar *databaseFile, const TAVGChar *target, TAbortCallback callback,
                             const TAVGScanOptions *options, TAVGScanResult *result);

/* Not supported: returns AVG_E_GENERIC. */
AVGFLAT_API int32_t ScanPartialFile(const TAVGChar *databaseFile, const TAVGChar *target, int64_t offset,
                                    int64_t length, TAbortCallback callback, const TAVGScanOptions *options,
                                    TAVGScanResult *result);

/* As ScanFile for every regular file under the folder target (symbolic links
 * are not followed), in name order. Returns 0 when nothing was found, else the
 * number of threats found, result holding the first; or a negative AVG_E_. */
AVGFLAT_API int32_t ScanPath(const TAVGChar *databaseFile, const TAVGChar *target, TAbortCallback callback,
                             const TAVGScanOptions *options, TAVGScanResult *result);

/* Not supported: return AVG_E_GENERIC. */
AVGFLAT_API int32_t ScanStream(const void *data, int32_t size, TAbortCallback callback,
                               const TAVGScanOptions *options, TAVGScanResult *result);
AVGFLAT_API int32_t UpdVdbSingleFile(const TAVGChar *file);
AVGFLAT_API int32_t UpdVdbMultiFile(const TAVGChar *folder);

/* Updates the signature database. count (1..16) option texts follow:
 * "-path=" the anti-virus folder (required); "-http=" the update source.
 * Other options ("-temp=", "-unzip=", "-wget=", "-user=", "-pass=") are
 * accepted and ignored: new files are staged inside the anti-virus folder and
 * no program is ever started.
 * The source is either a local folder (or file:// address) holding signature
 * databases, or an http(s) address of an index: a text naming one signature
 * file per line, each fetched relative to the index's address. Only known
 * signature file types are taken (an index naming anything else, or a name
 * with a path, fails the update), and the new files must load as a whole
 * before they replace the files in the anti-virus folder. With
 * BRAMBLEWORTH_LOOPBACK_ONLY set, only loopback hosts are contacted.
 * Returns 0, AVG_E_GENERIC for bad arguments, AVG_E_UPDATE (source missing,
 * refused or failing), AVG_E_DATABASE (the new files do not load) or
 * AVG_E_STOPPED. */
AVGFLAT_API int32_t UpdVdbIncremental(TAbortCallback callback, int32_t count, ...);

/* Not supported: returns AVG_E_GENERIC. */
AVGFLAT_API int32_t UpdGetFullDatabase(const TAVGChar *folder);

#endif /* AVGFLAT_TYPES_ONLY */

#ifdef __cplusplus
}
#endif

#endif /* AVGFLAT_H */
