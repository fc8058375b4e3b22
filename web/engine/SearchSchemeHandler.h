#pragma once
// The browser engine's side of the program's own URL scheme: its
// registration and the handler that serves a TSearchPageStore.
#include "SearchScheme.h"

#include <QWebEngineUrlSchemeHandler>

namespace SearchScheme {
// Registers the scheme with WebEngine. Must run before the engine makes its
// first profile; calling it again does nothing.
void Register();
} // namespace SearchScheme

class TSearchSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit TSearchSchemeHandler(TSearchPageStore *store, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    TSearchPageStore *m_store;
};
