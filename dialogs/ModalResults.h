#pragma once
// The modal results dialogs end with (the standard dialog answer codes), so
// callers compare against the same numbers whichever dialog they showed.
enum TModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};
