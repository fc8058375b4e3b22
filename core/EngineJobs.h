#pragma once
// What every engine job shares, the torrent engine's and the anti-virus
// engine's alike: its reply message number, the standard completion that posts
// the job back to the window, and the owned result buffer. Knows neither engine.
#include "Messages.h"
#include "WorkQueueUnit.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdlib>
#include <memory>

class TEngineWorkObject : public TCustomWorkObject
{
public:
    using TCustomWorkObject::TCustomWorkObject;
    // The window message that answers this job.
    virtual int ReplyMessage() const = 0;
};

// Gives a job class its reply number: class TPauseTorrent : public TEngineJob<WM_PAUSETORRENT>.
template <int Msg> class TEngineJob : public TEngineWorkObject
{
public:
    static constexpr int Reply = Msg;
    using TEngineWorkObject::TEngineWorkObject;
    int ReplyMessage() const override { return Msg; }
};

// The standard completion: posts the finished job to receiver (batched with
// the other replies to it, see PostBatchedWindowMessage) with its reply
// number, WPARAM 0 and the job as LPARAM; the message owns the job until the
// handler takes it (WindowMessageEvent::Take<TCustomWorkObject>()).
TWorkDoneEvent EngineReply(QObject *receiver);
void PostEngineReply(QObject *receiver, TCustomWorkObject *job);

// A raw result buffer owned by a job. malloc'd storage, so the engine's packed
// record can be read in place through a pointer of its type.
class TEngineBuffer
{
public:
    TEngineBuffer() = default;
    static TEngineBuffer Allocate(std::size_t size, bool cleared);

    explicit operator bool() const { return bool(m_data); }
    unsigned char *Data() const { return m_data.get(); }
    std::size_t Size() const { return m_size; }
    // The record at the start of the buffer, or nullptr when the buffer is
    // missing or too small for it.
    template <typename T> T *As() const
    {
        return m_data && m_size >= sizeof(T) ? reinterpret_cast<T *>(m_data.get()) : nullptr;
    }

private:
    struct Free
    {
        void operator()(unsigned char *p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> m_data;
    std::size_t m_size = 0;
};

// 8-bit text of a buffer up to its first NUL (or the end), read as UTF-8 with
// bad sequences replaced.
QString BufferText(const char *buffer, std::size_t size);
