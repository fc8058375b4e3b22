/*
 * Posts finished engine jobs back to the window as batched messages, allocates malloc'd result
 * buffers for jobs, and turns a buffer's bytes into text.
 */
#include "EngineJobs.h"

#include <cstring>
#include <new>

void PostEngineReply(QObject *receiver, TCustomWorkObject *job)
{
    auto *engineJob = dynamic_cast<TEngineWorkObject *>(job);
    // Only a TEngineWorkObject has a reply number; any other job is deleted and nothing is posted.
    if (!engineJob) {
        delete job;
        return;
    }
    PostBatchedWindowMessage(receiver, engineJob->ReplyMessage(), 0, reinterpret_cast<std::uintptr_t>(job),
                             DeleteOwned<TCustomWorkObject>);
}

TWorkDoneEvent EngineReply(QObject *receiver)
{
    return [receiver](TCustomWorkObject *job) { PostEngineReply(receiver, job); };
}

TEngineBuffer TEngineBuffer::Allocate(std::size_t size, bool cleared)
{
    TEngineBuffer b;
    // A failed allocation throws std::bad_alloc instead of returning an empty buffer.
    void *p = cleared ? std::calloc(size, 1) : std::malloc(size);
    if (!p) throw std::bad_alloc();
    b.m_data.reset(static_cast<unsigned char *>(p));
    b.m_size = size;
    return b;
}

QString BufferText(const char *buffer, std::size_t size)
{
    if (!buffer) return QString();
    const void *nul = std::memchr(buffer, 0, size);
    // The length stops at the first NUL. For example, "ab\0cd" with size 5 gives n = 2 and the
    // text "ab".
    const std::size_t n = nul ? std::size_t(static_cast<const char *>(nul) - buffer) : size;
    return QString::fromUtf8(buffer, qsizetype(n));
}
