#pragma once
// The error log: one locked, append-only text file; every line is opened,
// appended and closed, so other programs may read or delete it between lines.
#include "FormatText.h"

#include <QMutex>
#include <QString>

class TFileLogFile
{
public:
    // A relative name is taken relative to the program's folder. With
    // deleteFirst the old file is removed (a failure is ignored).
    TFileLogFile(const QString &fileName, bool deleteFirst);
    virtual ~TFileLogFile() = default;
    TFileLogFile(const TFileLogFile &) = delete;
    TFileLogFile &operator=(const TFileLogFile &) = delete;

    bool AddTimeStamp = true;
    bool EscapeLineBreaks = true;
    // A line is cut past this many characters (with the number left out
    // said): text from outside, however it got into a line, never floods.
    static constexpr qsizetype MaxLineChars = 4000;

    // CR LF -> "<EOL>", then CR -> "<CR>", then LF -> "<LF>".
    virtual QString Escape(const QString &text) const;

    // A literal format and its arguments.
    template <size_t N, typename... A> void Log(const char (&format)[N], const A &...args)
    {
        WriteLine(FormatText(format, {FormatArg(args)...}));
    }
    // Outside text, written as it is (never read as a format).
    void Log(const QString &plainText) { WriteLine(plainText); }

    QString FileName() const { return m_fileName; }

private:
    // Never throws: a log that cannot be written must not take its caller,
    // usually an error handler, down with it.
    void WriteLine(const QString &message) noexcept;

    QString m_fileName;
    QMutex m_lock;
};

// The program's log, "<user app data>/Brambleworth/bw_error.log"; created on
// first use, which replaces the previous run's file.
TFileLogFile &ErrorLog();
// Where the program's log lives, without creating (and so emptying) it.
QString ErrorLogFileName();
