#include "WindowDownload.h"

#include "DetailPages.h"
#include "ListArea.h"
#include "MainForm.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentRecordView.h"
#include "engine/TorrentUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace e2e {
bool WaitInLoop(const std::function<bool()> &pred, int timeoutMs, int pollMs)
{
    if (pred()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    poll.start(pollMs);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return pred();
}

bool ListShowAndSelect(TBrambleworthForm &form, const std::string &hash, const std::string &torrentFile,
                       QSize size, int timeoutMs)
{
    const QString h = QString::fromStdString(hash);
    // The record keeps its start-up file in the torrents folder.
    QDir().mkpath(QFileInfo(TTorrent::StartupFileName(h)).absolutePath());
    form.List().AddTorrentRow(std::make_unique<TorrentRecordView>(
        std::make_unique<TTorrent>(h, QString::fromStdString(torrentFile))));
    form.resize(size);
    form.show();
    form.SessionTimer().setInterval(1000);
    form.SessionTimer().start();
    TorrentListView &list = form.List().TorrentView();
    TorrentListModel &torrents = form.List().TorrentModel();
    // The view shows the rows through its sorting proxy.
    auto *shown = qobject_cast<QSortFilterProxyModel *>(list.model());
    const QModelIndex row = torrents.index(torrents.RowOf(h), 0);
    const QModelIndex at = shown ? shown->mapFromSource(row) : row;
    if (!at.isValid()) return false;
    list.selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TDetailPages *pages = form.findChild<TDetailPages *>();
    return pages && WaitInLoop([&] { return pages->ShownHash() == h; }, timeoutMs);
}

void KeepPicture(QWidget *w, const QString &name)
{
    QCoreApplication::processEvents();
    const QString dir = QDir(qEnvironmentVariable("BW_BIN_DIR")).absoluteFilePath("../test-artifacts");
    QDir().mkpath(dir);
    const QString file = QDir(dir).canonicalPath() + "/" + name + ".png";
    EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
}
} // namespace e2e
