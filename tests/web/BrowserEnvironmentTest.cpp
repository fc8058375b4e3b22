// The browser engine's start against the environment: other threads read it
// at any moment (libcurl on every request), so the start may change values
// but must not add variables, which would move the array they walk.
#include "ProcessSetup.h"
#include "TestSupport.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// The variables' names in the array's order, one a line.
std::string Names()
{
    QByteArray names;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        names += entry.left(entry.indexOf('=')) + '\n';
    }
    return names.toStdString();
}

TEST(BrowserEnvironment, TheEngineStartAddsNoVariable)
{
    char **const array = environ;
    const std::string before = Names();
    EXPECT_TRUE(qEnvironmentVariableIsSet(BrowserEngineOwnVariable));

    // An off-the-record profile and one page start the whole engine.
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page.setHtml(QStringLiteral("<p>environment</p>"));
    ASSERT_TRUE(bwtest::WaitFor([&] { return loaded; }, 60000));

    EXPECT_EQ(Names(), before);
    EXPECT_EQ(environ, array);
    EXPECT_EQ(qgetenv(BrowserEngineOwnVariable), "true");
}

} // namespace
