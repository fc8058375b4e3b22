#ifndef BRAMBLEWORTH_ISXDL_H
#define BRAMBLEWORTH_ISXDL_H
/*
 * isxdl.so: a download wizard. The caller lists address -> local file pairs,
 * sets a few texts, and runs the wizard, which fetches the files one after the
 * other in a modal window with a progress bar and Cancel. It is loaded at run
 * time from the program folder, so every entry point has a pointer typedef.
 *
 * Files are fetched over http or https only (redirects too), with TLS
 * verification on, a 10 s connect time-out and a total time-out. Each file is
 * written to "<file>.part" and renamed over "<file>" only once it arrived whole
 * with a status below 400; a failed or cancelled run removes its partial files
 * and leaves earlier files of the same run in place. With
 * BRAMBLEWORTH_LOOPBACK_ONLY set (any value but "" or "0") only loopback hosts
 * are contacted; any other address fails before a connection is made.
 *
 * Texts are UTF-8. Calls are made from the program's window thread.
 */
#ifdef __cplusplus
extern "C" {
#endif

#if defined(ISXDL_BUILD)
#define ISXDL_API __attribute__((visibility("default")))
#else
#define ISXDL_API
#endif

/* Fetches one address into a file at once (the list is not touched).
 * Returns 1 when it arrived, 0 on failure or Cancel. */
ISXDL_API int isxdl_Download(void *parentWindow, const char *url, const char *fileName);
/* Adds a pair to the list. Returns 1, or 0 when an argument is empty. */
ISXDL_API int isxdl_AddFile(const char *url, const char *fileName);
/* As isxdl_AddFile; the size is a hint for the progress bar when the server
 * announces none. */
ISXDL_API int isxdl_AddFileSize(const char *url, const char *fileName, unsigned int size);
/* Runs the wizard over parentWindow (a QWidget*, or NULL) for every listed pair,
 * in order. Returns 1 when every file arrived, 0 when one failed or the user
 * cancelled (the error is shown in the window and logged to standard error),
 * 0 as well for an empty list. Without a QApplication it runs without a window. */
ISXDL_API int isxdl_DownloadFiles(void *parentWindow);
/* Empties the list. Returns 1. */
ISXDL_API int isxdl_ClearFiles(void);
/* 1 under loopback-only mode or when a network interface other than loopback is
 * up, else 0. Makes no connection. */
ISXDL_API int isxdl_IsConnected(void);
/* Options: "title", "label", "description", "smallwizardimage" (an image file),
 * "resume" ("true"/"false"; partial files are never resumed here, the value is
 * kept only), "timeout" (total seconds per file, default 600). Returns 1, or 0
 * for an unknown option. */
ISXDL_API int isxdl_SetOption(const char *option, const char *value);
/* The local file listed for an address, copied into buffer with its NUL.
 * Returns the text's length, 0 when the address is not listed, or the length
 * needed (buffer untouched) when bufferSize is too small. */
ISXDL_API int isxdl_GetFileName(const char *url, char *buffer, int bufferSize);

typedef int (*PFN_isxdl_Download)(void *, const char *, const char *);
typedef int (*PFN_isxdl_AddFile)(const char *, const char *);
typedef int (*PFN_isxdl_AddFileSize)(const char *, const char *, unsigned int);
typedef int (*PFN_isxdl_DownloadFiles)(void *);
typedef int (*PFN_isxdl_ClearFiles)(void);
typedef int (*PFN_isxdl_IsConnected)(void);
typedef int (*PFN_isxdl_SetOption)(const char *, const char *);
typedef int (*PFN_isxdl_GetFileName)(const char *, char *, int);

#ifdef __cplusplus
}
#endif
#endif
