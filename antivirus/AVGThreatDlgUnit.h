#pragma once
// The threat dialog: a headline, the scan result's five fields, and Delete,
// Stop (counting down, clicked when it reaches 0) and Ignore. It acts through
// its signals; closing it from the title bar does nothing to the torrent.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TAVGThreatDlg : public QDialog
{
    Q_OBJECT
public:
    // Stays on top and frees itself when closed.
    static TAVGThreatDlg *CreateThreat(QWidget *owner, int seconds, const QString &infoHash,
                                       const QString &headline, const QString &caption);

    QString InfoHash() const { return m_infoHash; }
    int SecondsLeft() const { return m_secondsLeft; }
    void SetThreatText(const QString &text);

signals:
    void deleteTorrent(const QString &infoHash);
    void stopTorrent(const QString &infoHash);
    void ignoreTorrent(const QString &infoHash);

private:
    explicit TAVGThreatDlg(QWidget *owner);
    void Tick();

    QString m_infoHash;
    int m_secondsLeft = 60;
    QLabel *m_headline = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_ignoreButton = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QTimer *m_timer = nullptr;
};
