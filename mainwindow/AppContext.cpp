#include "AppContext.h"

#include "AVGSettingsUnit.h"
#include "MainForm.h"
#include "settings/SettingsObjectsUnit.h"

TApplicationContext::TApplicationContext(TMainFormServices services)
    : m_settings(std::make_unique<TSettingsObjects>()), m_avgSettings(std::make_unique<TAVGSettings>()),
      m_form(std::make_unique<TBrambleworthForm>(std::move(services)))
{
}

TApplicationContext::~TApplicationContext()
{
    Finish();
}

void TApplicationContext::Finish()
{
    m_form.reset();
    // The feed list and the browser options are freed here once they exist.
    m_avgSettings.reset();
    m_settings.reset();
}
