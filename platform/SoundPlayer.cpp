/*
 * Plays a WAV through one QSoundEffect per player, rebuilt only when the source changes, so
 * repeating a sound reuses the loaded effect.
 */
#include "SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>
#include <memory>

struct TSoundEffectPlayer::Impl
{
    std::unique_ptr<QSoundEffect> effect;
    QString source;
};

TSoundEffectPlayer::TSoundEffectPlayer() : d(new Impl) {}

TSoundEffectPlayer::~TSoundEffectPlayer()
{
    delete d;
}

void TSoundEffectPlayer::Play(const QString &source)
{
    // Like SND_NOWAIT: a sound still playing is not interrupted or queued.
    if (d->effect && d->effect->isPlaying()) return;
    if (!d->effect || d->source != source) {
        d->effect = std::make_unique<QSoundEffect>();
        d->source = source;
        // A resource path ":/x" becomes the URL "qrc:/x"; anything else is taken as a local file.
        d->effect->setSource(source.startsWith(':') ? QUrl(QStringLiteral("qrc") + source)
                                                    : QUrl::fromLocalFile(source));
    }
    d->effect->play();
}
