#pragma once
// What a first instance owns while it runs, made and freed in a fixed order:
// the settings objects (each loading its file), then the main window; freed
// the other way round, so the window has written its options before the
// settings objects save themselves.
#include <memory>

class TBrambleworthForm;
class TAVGSettings;
class TSettingsObjects;
struct TMainFormServices;

class TApplicationContext
{
public:
    explicit TApplicationContext(TMainFormServices services);
    ~TApplicationContext();
    TApplicationContext(const TApplicationContext &) = delete;
    TApplicationContext &operator=(const TApplicationContext &) = delete;

    TBrambleworthForm &MainForm() { return *m_form; }
    // Destroys the window (its options are written) and then the settings
    // objects (each saves its file).
    void Finish();

private:
    std::unique_ptr<TSettingsObjects> m_settings;
    std::unique_ptr<TAVGSettings> m_avgSettings;
    std::unique_ptr<TBrambleworthForm> m_form;
};
