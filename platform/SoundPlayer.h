#pragma once
// Short sounds played asynchronously from a resource; a busy or missing sound
// device is not an error.
#include <QString>

class ISoundPlayer
{
public:
    virtual ~ISoundPlayer() = default;
    // source: a file path or a ":/..." resource path of a WAV file.
    virtual void Play(const QString &source) = 0;
};

class TSoundEffectPlayer : public ISoundPlayer
{
public:
    TSoundEffectPlayer();
    ~TSoundEffectPlayer() override;
    void Play(const QString &source) override;

private:
    struct Impl;
    Impl *d;
};
