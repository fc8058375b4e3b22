#pragma once
// The questions the browser puts to the user go through here, so tests record
// the exact text and answer without a modal box.
#include <QString>

class QWidget;

enum class TBrowserAnswer
{
    Yes,
    No,
    Cancel
};

class IBrowserPrompter
{
public:
    virtual ~IBrowserPrompter() = default;
    // A confirmation centred on parent with Yes and No (and Cancel when
    // withCancel), Yes the default; closing the box answers No or Cancel.
    virtual TBrowserAnswer Ask(const QString &text, bool withCancel, QWidget *parent) = 0;
    // Whether a page's download is saved: the full path it is saved under
    // (fileName in folder, or another the user chose), empty for No, which is
    // the default.
    virtual QString AskSaveDownload(const QString &folder, const QString &fileName, QWidget *parent)
    {
        (void)folder;
        (void)fileName;
        (void)parent;
        return {};
    }
};

class TMessageBoxBrowserPrompter : public IBrowserPrompter
{
public:
    TBrowserAnswer Ask(const QString &text, bool withCancel, QWidget *parent) override;
    QString AskSaveDownload(const QString &folder, const QString &fileName, QWidget *parent) override;
};

// The save question's text.
QString SaveDownloadQuestion(const QString &folder, const QString &fileName);
