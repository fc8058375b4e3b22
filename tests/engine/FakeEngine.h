#pragma once
// A scripted stand-in for LibTorrentFlat.so with the same C signatures: it
// records every call as "Name|arg|arg..." and answers with scripted results,
// filling result buffers from the script.
#include "LibTorrentFlat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <vector>

namespace fake {

struct Script
{
    std::map<QString, int32_t> Results; // by function name; 1 when not given
    QByteArray HashOut;                 // written by the add calls on success
    QByteArray Text;                    // written by the alert, info and file calls
    bool TextOnFailure = false;         // write Text even when the result is 0 or below
    TTorrentStatusRec Status{};         // copied by GetTorrentStatus on success
    TSessionStatusRec SessionStatus{};  // copied by GetSessionStatus on success
    std::vector<uint16_t> DownloadText; // units written as they are (no terminator added)
    std::vector<uint16_t> UploadText;
    int32_t PeerCount = 0; // written into both peer lists on success
    float PiecesProgress = 0.5f;
    QByteArray SavePath = "/fake/save/"; // written by GetTorrentSavePath; its length is the result
    QList<QByteArray> Changed;           // 40-character hashes GetChangedTorrents hands out, once each
};

class Engine
{
public:
    static Engine &Instance();
    // Installs the fake table for the jobs and clears calls and script.
    void Install();
    void Reset();

    Script &Scripted() { return m_script; }
    QStringList Calls() const;
    int32_t Result(const char *name) const;
    // Up to max of the scripted changed hashes, taken off the script.
    QList<QByteArray> TakeChanged(int max);
    void Record(const char *name, const QStringList &args);

private:
    mutable std::mutex m_lock;
    Script m_script;
    QStringList m_calls;
};

TLibTorrentFlatApi Table();

} // namespace fake
