#pragma once
// The run-time binding of the download wizard isxdl.so: loaded on demand from
// the program folder with all eight entry points; while it cannot be loaded the
// wrappers return -1. Calls are made from the window thread.
#include <QString>
#include <QStringList>

class QWidget;

inline constexpr const char *IsxdlLibraryName = "isxdl.so";

// The folder the library is loaded from: the program's, unless a test points
// it elsewhere (empty restores the program folder). Never the current directory.
QString IsxdlFolder();
void SetIsxdlFolder(const QString &folder);

bool LoadIsxdl();
void UnloadIsxdl();

int IsxdlClearFiles();
int IsxdlSetOption(const QString &option, const QString &value);
int IsxdlAddFile(const QString &url, const QString &fileName);
int IsxdlDownloadFiles(QWidget *parent);

// Fetches every "address=local file" line of list through the wizard. True
// only when the wizard reports that every file arrived: a missing library, an
// empty list or a failed call are failures. An exception is logged as "%s: %s".
// maxFileBytes > 0: a file larger than that fails the run (nothing of it stays).
bool DownloadFileList(QWidget *parent, const QString &title, const QString &label, const QString &description,
                      const QString &imageFile, const QStringList &list, qint64 maxFileBytes = 0);
