#include "BWFPBrowserUnit.h"

#include "DialogsUnit.h"
#include "ImageLists.h"
#include "OptionsHost.h"
#include "settings/SettingsObjectsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValidator>

const std::array<TBrowserDownloadBox, BrowserDownloadBoxCount> BrowserDownloadBoxes = {{
    {"CheckBox1", "Download Images", &TBrowserSettingsObj::DownloadImages, 0, true},
    {"CheckBox2", "Download Videos", &TBrowserSettingsObj::DownloadVideos, 1, true},
    {"CheckBox3", "Download BG Sounds", &TBrowserSettingsObj::DownloadBGSounds, 2, true},
    {"CheckBox4", "Don't Execute Scripts", &TBrowserSettingsObj::DontExecuteScripts, 3, false},
    {"CheckBox5", "Don't Execute Java", &TBrowserSettingsObj::DontExecuteJava, 4, false},
    {"CheckBox6", "Don't Execute ActiveX", &TBrowserSettingsObj::DontExecuteActiveX, 5, false},
    {"CheckBox7", "Don't Download ActiveX", &TBrowserSettingsObj::DontDownloadActiveX, 6, false},
    {"CheckBox8", "Download But Don't Display", &TBrowserSettingsObj::DownloadButDontDisplay, 7, false},
    {"CheckBox9", "Don't Download Frame", &TBrowserSettingsObj::DontDownloadFrame, 8, true},
    {"CheckBox10", "Check Page Resynchronize", &TBrowserSettingsObj::CheckPageResynchronize, 9, false},
    {"CheckBox11", "Download And Ignore Cache", &TBrowserSettingsObj::DownloadAndIgnoreCache, 10, false},
    {"CheckBox12", "Don't Download Behaviours", &TBrowserSettingsObj::DontDownloadBehaviors, 11, false},
    {"CheckBox15", "Suppressed Meta Charset", &TBrowserSettingsObj::SuppressedMetaCharset, 12, false},
    {"CheckBox13", "Don't Perform Client Pull", &TBrowserSettingsObj::DontPerformClientPull, 16, false},
    {"CheckBox14", "Download In Silent Mode", &TBrowserSettingsObj::DownloadInSilentMode, 17, false},
}};

namespace {
constexpr int FrameBoxIndex = 8;

// Shows and takes what is typed in lower case.
class TLowerCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = input.toLower();
        return Acceptable;
    }
};

TBrowserSettingsObj *Settings()
{
    return TSettingsObjects::Current() ? &BrowserSettingsObj() : nullptr;
}

template <typename F> void Write(F &&write)
{
    if (TBrowserSettingsObj *s = Settings()) {
        s->Lock();
        write(*s);
        s->Unlock();
    }
}

QLineEdit *NewEntry(QWidget *parent, const char *name, int maxLength, bool lowerCase)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    if (lowerCase) edit->setValidator(new TLowerCaseValidator(edit));
    return edit;
}
} // namespace

TEasyTaskPanelForm5::TEasyTaskPanelForm5(IOptionsHost &host, TBrowserPanelServices services, QWidget *parent)
    : TEasyTaskPanelForm(parent), m_host(host), m_services(std::move(services))
{
    setObjectName(QStringLiteral("TEasyTaskPanelForm5"));
    Tag = m_host.LanguageTag();
    BuildControls();
    Connect();
}

QCheckBox *TEasyTaskPanelForm5::CheckBox(int number) const
{
    const QString name = QStringLiteral("CheckBox%1").arg(number);
    for (QCheckBox *box : DownloadBox)
        if (box->objectName() == name) return box;
    return nullptr;
}

void TEasyTaskPanelForm5::BuildControls()
{
    auto *layout = new QVBoxLayout(this);
    if (!m_services.browserOff.isEmpty()) {
        BrowserOff = new QLabel(m_services.browserOff, this);
        BrowserOff->setObjectName(QStringLiteral("BrowserOff"));
        BrowserOff->setTextFormat(Qt::PlainText);
        BrowserOff->setWordWrap(true);
        layout->addWidget(BrowserOff);
    }

    GroupBox1 = new QGroupBox(QStringLiteral("General"), this);
    auto *general = new QGridLayout(GroupBox1);
    chkAllowPopups = new QCheckBox(QStringLiteral("Allow Browser Popups"), GroupBox1);
    chkOpenInNewTab = new QCheckBox(QStringLiteral("Open in a new tab"), GroupBox1);
    chkOpenInNewTab->setEnabled(false);
    chkLaunchDefaultBrowser = new QCheckBox(QStringLiteral("Launch Default Browser"), GroupBox1);
    chkDisableSounds = new QCheckBox(QStringLiteral("Disable Sounds"), GroupBox1);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->addItems({QStringLiteral("Script Error Action: Continue"),
                         QStringLiteral("Script Error Action: Cancel"),
                         QStringLiteral("Script Error Action: Ask User")});
    // Chromium cannot stop a failing script: the tabs always continue.
    ComboBox1->setToolTip(QStringLiteral("Scripts always continue after an error"));
    BtnRestore = new QPushButton(QStringLiteral("Restore defaults"), GroupBox1);
    ImageLists::SetButtonPicture(BtnRestore, QStringLiteral("bkReset"));
    general->addWidget(chkAllowPopups, 0, 0);
    general->addWidget(chkOpenInNewTab, 1, 0);
    general->addWidget(chkLaunchDefaultBrowser, 2, 0);
    general->addWidget(chkDisableSounds, 0, 1);
    general->addWidget(ComboBox1, 1, 1);
    general->addWidget(BtnRestore, 2, 1);
    layout->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral("Download Options"), this);
    auto *downloads = new QGridLayout(GroupBox2);
    for (int i = 0; i < BrowserDownloadBoxCount; ++i) {
        const TBrowserDownloadBox &d = BrowserDownloadBoxes[size_t(i)];
        auto *box = new QCheckBox(QLatin1String(d.caption), GroupBox2);
        box->setObjectName(QLatin1String(d.name));
        downloads->addWidget(box, i % 5, i / 5);
        DownloadBox[size_t(i)] = box;
    }
    layout->addWidget(GroupBox2);

    GroupBox3 = new QGroupBox(QStringLiteral("Proxy Settings"), this);
    auto *proxy = new QGridLayout(GroupBox3);
    Edit1 = NewEntry(GroupBox3, "Edit1", 255, true);
    SpinEdit1 = new QSpinBox(GroupBox3);
    SpinEdit1->setRange(0, 65535);
    SpinEdit1->setValue(80);
    SpinEdit1->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    Edit2 = NewEntry(GroupBox3, "Edit2", 127, false);
    Edit3 = NewEntry(GroupBox3, "Edit3", 127, false);
    // A secret: never shown in clear text.
    Edit3->setEchoMode(QLineEdit::Password);
    chkAutoLoadProxy = new QCheckBox(QStringLiteral("Auto Load Proxy"), GroupBox3);
    Edit4 = NewEntry(GroupBox3, "Edit4", 255, false);
    const std::pair<const char *, QWidget *> rows[] = {{"Address", Edit1},
                                                       {"Port", SpinEdit1},
                                                       {"User Name", Edit2},
                                                       {"Password", Edit3},
                                                       {"User Agent", Edit4}};
    int row = 0;
    for (const auto &[label, field] : rows) {
        proxy->addWidget(new QLabel(QLatin1String(label), GroupBox3), row, 0);
        proxy->addWidget(field, row++, 1);
    }
    proxy->addWidget(chkAutoLoadProxy, row, 1);
    layout->addWidget(GroupBox3);
    layout->addStretch(1);
}

void TEasyTaskPanelForm5::Connect()
{
    connect(chkAllowPopups, &QCheckBox::toggled, this,
            [](bool on) { Write([on](TBrowserSettingsObj &s) { s.AllowPopups = on; }); });
    connect(chkOpenInNewTab, &QCheckBox::toggled, this,
            [](bool on) { Write([on](TBrowserSettingsObj &s) { s.RedirectPopups = on; }); });
    connect(chkLaunchDefaultBrowser, &QCheckBox::toggled, this,
            [](bool on) { Write([on](TBrowserSettingsObj &s) { s.LaunchDefaultBrowser = on; }); });
    connect(chkDisableSounds, &QCheckBox::toggled, this, [this](bool on) {
        Write([on](TBrowserSettingsObj &s) { s.DisableSounds = on; });
        Post();
    });
    connect(ComboBox1, &QComboBox::activated, this,
            [](int item) { Write([item](TBrowserSettingsObj &s) { s.ScriptErrorAction = item; }); });
    for (int i = 0; i < BrowserDownloadBoxCount; ++i)
        connect(DownloadBox[size_t(i)], &QCheckBox::toggled, this,
                [this, i](bool checked) { DownloadBoxClick(i, checked); });

    // The edits' own text: the lower-case entries change what the signal saw.
    connect(Edit1, &QLineEdit::textChanged, this, [this] {
        const QString text = Edit1->text().trimmed().toLower();
        Write([&text](TBrowserSettingsObj &s) { s.Address = text; });
        Post();
    });
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this](int port) {
        Write([port](TBrowserSettingsObj &s) { s.Port = port; });
        Post();
    });
    connect(Edit2, &QLineEdit::textChanged, this, [this] {
        const QString text = Edit2->text().trimmed();
        Write([&text](TBrowserSettingsObj &s) { s.UserName = text; });
        Post();
    });
    // A password is kept exactly as typed: blanks may belong to it.
    connect(Edit3, &QLineEdit::textChanged, this, [this](const QString &text) {
        Write([&text](TBrowserSettingsObj &s) { s.Password = text; });
        Post();
    });
    connect(chkAutoLoadProxy, &QCheckBox::toggled, this,
            [](bool on) { Write([on](TBrowserSettingsObj &s) { s.AutoLoadProxy = on; }); });
    // Sent as typed: a user agent is case-sensitive.
    connect(Edit4, &QLineEdit::textChanged, this, [this] {
        const QString text = Edit4->text().trimmed();
        Write([&text](TBrowserSettingsObj &s) { s.UserAgent = text; });
        Post();
    });
    connect(BtnRestore, &QPushButton::clicked, this, &TEasyTaskPanelForm5::BtnRestoreClick);
}

void TEasyTaskPanelForm5::Post()
{
    if (m_services.applyBrowserOptions) m_services.applyBrowserOptions();
}

void TEasyTaskPanelForm5::DownloadBoxClick(int index, bool checked)
{
    QCheckBox *box = DownloadBox[size_t(index)];
    if (index == FrameBoxIndex && !checked) {
        const QString text = QString::fromLatin1(FrameWarningText);
        const bool ok =
            m_services.confirm
                ? m_services.confirm(text)
                : MessageDlgCenteredDef(text, TMsgDlgType::mtWarning, QMessageBox::Ok | QMessageBox::Cancel,
                                        QMessageBox::Cancel, m_host.Window()) == QMessageBox::Ok;
        if (!ok) {
            // Checked again, through this handler.
            box->setChecked(true);
            return;
        }
    }
    const auto property = BrowserDownloadBoxes[size_t(index)].property;
    Write([property, checked](TBrowserSettingsObj &s) { s.*property = checked; });
    Post();
}

void TEasyTaskPanelForm5::LoadFromSettings()
{
    TBrowserSettingsObj defaults;
    const TBrowserSettingsObj *s = Settings() ? Settings() : &defaults;
    s->Lock();
    const auto show = [](QCheckBox *box, bool on) {
        const QSignalBlocker detached(box);
        box->setChecked(on);
    };
    const auto showText = [](QLineEdit *edit, const QString &text) {
        const QSignalBlocker detached(edit);
        edit->setText(text);
    };
    show(chkAllowPopups, s->AllowPopups);
    show(chkOpenInNewTab, s->RedirectPopups);
    show(chkDisableSounds, s->DisableSounds);
    show(chkLaunchDefaultBrowser, s->LaunchDefaultBrowser);
    {
        const QSignalBlocker detached(ComboBox1);
        ComboBox1->setCurrentIndex(qBound(0, s->ScriptErrorAction, 2));
    }
    for (int i = 0; i < BrowserDownloadBoxCount; ++i)
        show(DownloadBox[size_t(i)], s->*BrowserDownloadBoxes[size_t(i)].property);
    showText(Edit1, s->Address.toLower());
    {
        const QSignalBlocker detached(SpinEdit1);
        SpinEdit1->setValue(s->Port);
    }
    showText(Edit2, s->UserName);
    showText(Edit3, s->Password);
    show(chkAutoLoadProxy, s->AutoLoadProxy);
    showText(Edit4, s->UserAgent);
    s->Unlock();
}

void TEasyTaskPanelForm5::BtnRestoreClick()
{
    // Each control that changes writes through its own handler; the apply
    // requests merge in the browser.
    chkAllowPopups->setChecked(true);
    chkOpenInNewTab->setChecked(false);
    chkDisableSounds->setChecked(false);
    ComboBox1->setCurrentIndex(0);
    Write([](TBrowserSettingsObj &s) { s.ScriptErrorAction = 0; });
    for (int i = 0; i < BrowserDownloadBoxCount; ++i)
        DownloadBox[size_t(i)]->setChecked(BrowserDownloadBoxes[size_t(i)].restored);
    SpinEdit1->setValue(80);
    chkAutoLoadProxy->setChecked(false);
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
}
