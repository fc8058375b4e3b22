/*
 * Builds the advanced session-settings panel: a preset picker, the user agent, announce ip and
 * peer tos fields, and one row for each property in a static table, shown as a spin box, check box
 * or decimal line edit. Each user edit is written straight into the TSessionSettingsObj through
 * its field table (Write). RefreshControls reads every value back into the widgets with their
 * signals blocked, so that showing a value never writes it again. It runs at the end of
 * construction, on each non-spontaneous show, and after a preset is applied to the settings
 * object.
 */
#include "BWFPSessionUnit.h"

#include "settings/SessionPresets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

namespace {
using TKind = TEasyTaskPanelForm4::TKind;
// Spin rows that use these bounds accept the whole int range, so for them the field has no
// practical limit.
constexpr int NoMin = INT_MIN;
constexpr int NoMax = INT_MAX;

// Decimal rows show one fraction digit and SmallDecimal rows four: 3 becomes "3.0" and 0.5 becomes
// "0.5000".
QString DecimalText(TKind kind, double value)
{
    return QString::number(value, 'f', kind == TKind::SmallDecimal ? 4 : 1);
}

// The fields' masks fix "." as the decimal point, so the text is read with
// "." whatever the locale says.
float DecimalValue(const QString &text, float fallback)
{
    bool ok = false;
    const float value = QLocale::c().toFloat(text.trimmed(), &ok);
    // Text that does not parse, such as a field the user has just cleared, stores the row's
    // fallback instead of zero.
    return ok ? value : fallback;
}
} // namespace

const char *const TEasyTaskPanelForm4::Warning = "Do not modify settings unless you know what you are doing "
                                                 "(settings will be applied at next program startup...)";
const char *const TEasyTaskPanelForm4::Presets[2] = {"Reset all settings using libtorrent default",
                                                     "Reset all settings using optimized preset"};

// Builds the table on first call and returns the same vector afterwards, so its elements keep
// fixed addresses for the whole run. The constructor's lambdas and m_controls rely on that.
const std::vector<TEasyTaskPanelForm4::TSetting> &TEasyTaskPanelForm4::Settings()
{
    // Presets and decimal fallbacks come from the settings: the preset table
    // and the settings table's defaults.
    struct TRow
    {
        const char *property, *label, *control;
        TKind kind;
        int min, max, step;
    };
    // min, max and step apply only to Spin rows; Check and decimal rows carry zeros there. The
    // control names are set as object names and do not drive the layout.
    static const TRow rows[] = {
        {"tracker_completion_timeout", "tracker completion timeout", "SpinEdit8", TKind::Spin, 10, 120, 10},
        {"tracker_receive_timeout", "tracker receive timeout", "SpinEdit2", TKind::Spin, 10, 120, 10},
        {"stop_tracker_timeout", "stop tracker timeout", "SpinEdit1", TKind::Spin, 5, 60, 5},
        {"tracker_maximum_response_length", "tracker max response length", "SpinEdit4", TKind::Spin, NoMin,
         NoMax, 1024},
        {"piece_timeout", "piece timeout", "SpinEdit3", TKind::Spin, 10, 120, 10},
        {"request_timeout", "request timeout", "SpinEdit5", TKind::Spin, 10, 120, 10},
        {"request_queue_time", "request queue time", "MaskEdit2", TKind::Decimal, 0, 0, 0},
        {"max_allowed_in_request_queue", "max allowed in request queue", "SpinEdit7", TKind::Spin, 25, 2500,
         10},
        {"max_out_request_queue", "max out request queue", "SpinEdit9", TKind::Spin, 0, 300, 10},
        {"whole_pieces_threshold", "whole pieces threshold", "SpinEdit10", TKind::Spin, 10, 100, 10},
        {"peer_timeout", "peer timeout", "SpinEdit11", TKind::Spin, 0, 300, 10},
        {"urlseed_timeout", "urlseed timeout", "SpinEdit12", TKind::Spin, 10, 120, 10},
        {"urlseed_pipeline_size", "urlseed pipeline size", "SpinEdit13", TKind::Spin, 5, 50, 5},
        {"urlseed_wait_retry", "urlseed wait retry", "SpinEdit14", TKind::Spin, 10, 120, 10},
        {"file_pool_size", "file pool size", "SpinEdit15", TKind::Spin, 10, 100, 10},
        {"allow_multiple_connections_per_ip", "allow multiple connections per ip", "CheckBox13", TKind::Check,
         0, 0, 0},
        {"max_failcount", "max failcount", "SpinEdit17", TKind::Spin, 1, 10, 1},
        {"min_reconnect_time", "min reconnect time", "SpinEdit18", TKind::Spin, 30, 120, 10},
        {"peer_connect_timeout", "peer connect timeout", "SpinEdit19", TKind::Spin, 5, 120, 1},
        {"ignore_limits_on_local_network", "ignore limits on local network", "CheckBox12", TKind::Check, 0, 0,
         0},
        {"connection_speed", "connection speed", "SpinEdit21", TKind::Spin, 0, 100, 1},
        {"send_redundant_have", "send redundant have", "CheckBox11", TKind::Check, 0, 0, 0},
        {"lazy_bitfields", "lazy bitfields", "CheckBox10", TKind::Check, 0, 0, 0},
        {"inactivity_timeout", "inactivity timeout", "SpinEdit24", TKind::Spin, 60, 1800, 60},
        {"unchoke_interval", "unchoke interval", "SpinEdit25", TKind::Spin, 5, 120, 5},
        {"optimistic_unchoke_multiplier", "optimistic unchoke multiplier", "SpinEdit26", TKind::Spin, 2, 32,
         2},
        {"num_want", "num want", "SpinEdit28", TKind::Spin, 100, 10000, 10},
        {"initial_picker_threshold", "initial picker threshold", "SpinEdit29", TKind::Spin, 2, 20, 2},
        {"allowed_fast_set_size", "allowed fast set size", "SpinEdit30", TKind::Spin, 5, 100, 5},
        {"max_outstanding_disk_bytes_per_connection", "max outstanding disk bytes", "SpinEdit31", TKind::Spin,
         65536, NoMax, 1024},
        {"handshake_timeout", "handshake timeout", "SpinEdit32", TKind::Spin, 5, 30, 5},
        {"use_dht_as_fallback", "use dht as fallback", "CheckBox9", TKind::Check, 0, 0, 0},
        {"free_torrent_hashes", "free torrent hashes", "CheckBox8", TKind::Check, 0, 0, 0},
        {"upnp_ignore_nonrouters", "upnp ignore nonrouters", "CheckBox7", TKind::Check, 0, 0, 0},
        {"send_buffer_watermark", "send buffer watermark", "SpinEdit35", TKind::Spin, NoMin, NoMax, 1024},
        {"auto_upload_slots", "auto upload slots", "CheckBox6", TKind::Check, 0, 0, 0},
        {"use_parole_mode", "use parole mode", "CheckBox5", TKind::Check, 0, 0, 0},
        {"cache_size", "cache size", "SpinEdit38", TKind::Spin, 512, 4096, 512},
        {"cache_expiry", "cache expiry", "SpinEdit39", TKind::Spin, 30, 300, 30},
        {"outgoing_ports_lo", "outgoing ports lo", "SpinEdit41", TKind::Spin, 0, 300, 10},
        {"outgoing_ports_hi", "outgoing ports hi", "SpinEdit40", TKind::Spin, 0, 300, 10},
        {"active_downloads", "active downloads", "SpinEdit43", TKind::Spin, 0, 80, 1},
        {"active_seeds", "active seeds", "SpinEdit44", TKind::Spin, 0, 50, 1},
        {"active_limit", "active limit", "SpinEdit45", TKind::Spin, 0, 150, 1},
        {"dont_count_slow_torrents", "dont count slow torrents", "CheckBox4", TKind::Check, 0, 0, 0},
        {"auto_manage_interval", "auto manage interval", "SpinEdit47", TKind::Spin, 30, 300, 10},
        {"share_ratio_limit", "share ratio limit", "MaskEdit5", TKind::Decimal, 0, 0, 0},
        {"seed_time_ratio_limit", "seed time ratio limit", "MaskEdit4", TKind::Decimal, 0, 0, 0},
        {"seed_time_limit", "seed time limit", "SpinEdit49", TKind::Spin, 3600, NoMax, 3600},
        {"peer_turnover", "peer turnover", "MaskEdit1", TKind::SmallDecimal, 0, 0, 0},
        {"peer_turnover_cutoff", "peer turnover cutoff", "MaskEdit3", TKind::Decimal, 0, 0, 0},
        {"close_redundant_connections", "close redundant connections", "CheckBox3", TKind::Check, 0, 0, 0},
        {"auto_scrape_interval", "auto scrape interval", "SpinEdit53", TKind::Spin, 300, 3600, 60},
        {"auto_scrape_min_interval", "auto scrape min interval", "SpinEdit54", TKind::Spin, 60, 900, 60},
        {"max_peerlist_size", "max peerlist size", "SpinEdit55", TKind::Spin, 1000, 20000, 1000},
        {"min_announce_interval", "min announce interval", "SpinEdit56", TKind::Spin, 60, 900, 60},
        {"prioritize_partial_pieces", "prioritize partial pieces", "CheckBox2", TKind::Check, 0, 0, 0},
        {"auto_manage_startup", "auto manage startup", "SpinEdit58", TKind::Spin, 30, 300, 60},
        {"rate_limit_ip_overhead", "rate limit ip overhead", "CheckBox1", TKind::Check, 0, 0, 0},
    };
    // Runs once. Each row is joined with both preset values and the settings table's default,
    // which serves as the parse fallback for decimal fields.
    static const std::vector<TSetting> table = [] {
        std::vector<TSetting> t;
        for (const TRow &r : rows) {
            // Every property must exist in the session settings table; Write and RefreshControls
            // look it up the same way and assume it is found.
            const TSettingsField *field = FindSetting(TSessionSettingsObj::Table(), r.property);
            Q_ASSERT(field);
            t.push_back({r.property, r.label, r.control, r.kind, r.min, r.max, r.step,
                         SessionPresetValue(r.property, spLibtorrentDefault).toDouble(),
                         SessionPresetValue(r.property, spOptimized).toDouble(),
                         field->defaultValue.toFloat()});
        }
        return t;
    }();
    return table;
}

// Widgets are created in table order. m_controls[i] holds the control for Settings()[i], so
// ControlFor can match by index.
TEasyTaskPanelForm4::TEasyTaskPanelForm4(TSessionSettingsObj *settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    Q_ASSERT(m_settings);
    auto *outer = new QVBoxLayout(this);
    // The group box title carries the warning text, so it stays visible above every row.
    GroupBox1 = new QGroupBox(QLatin1String(Warning), this);
    outer->addWidget(GroupBox1);
    auto *grid = new QGridLayout(GroupBox1);
    int row = 0;

    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->addItems({QLatin1String(Presets[0]), QLatin1String(Presets[1])});
    ComboBox1->setToolTip(QStringLiteral("Click here to reset all settings using predefined presets."));
    grid->addWidget(ComboBox1, row++, 0, 1, 2);
    // activated fires on any user pick, even of the item already shown, so the same preset can be
    // applied again. Programmatic index changes do not fire it.
    connect(ComboBox1, &QComboBox::activated, this, &TEasyTaskPanelForm4::ComboBox1CloseUp);

    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setMaxLength(127);
    // The user agent is shown but read-only. No signal is connected, so the panel never writes it.
    Edit1->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("user agent"), GroupBox1), row, 0);
    grid->addWidget(Edit1, row++, 1);

    // Rows follow the settings object's order; the announce ip and the peer
    // tos stand where their properties do.
    const auto addAnnounceIp = [&] {
        Edit2 = new QLineEdit(GroupBox1);
        Edit2->setObjectName(QStringLiteral("Edit2"));
        Edit2->setMaxLength(255);
        // The characters of IPv4 and IPv6 addresses only.
        Edit2->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9a-fA-F.:]*")), Edit2));
        // Upper-case input is replaced with lower case and the cursor kept in place. setText is
        // not blocked, so it fires this slot again with the lower-case text, and that second call
        // stores it. For example, "FE80::1" is rewritten to "fe80::1" and then stored.
        connect(Edit2, &QLineEdit::textChanged, this, [this](const QString &text) {
            const QString lower = text.toLower();
            if (lower != text) {
                const int pos = Edit2->cursorPosition();
                Edit2->setText(lower);
                Edit2->setCursorPosition(pos);
                return;
            }
            // The stored value is trimmed, while the field keeps whatever spaces were typed.
            m_settings->announce_ip = text.trimmed();
        });
        grid->addWidget(new QLabel(QStringLiteral("announce ip"), GroupBox1), row, 0);
        grid->addWidget(Edit2, row++, 1);
    };
    const auto addPeerTos = [&] {
        // Named Edit3 but a spin box: the range 0..255 matches the uchar the value is stored in.
        Edit3 = new QSpinBox(GroupBox1);
        Edit3->setObjectName(QStringLiteral("Edit3"));
        Edit3->setRange(0, 255);
        Edit3->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        connect(Edit3, &QSpinBox::valueChanged, this, [this](int v) { m_settings->peer_tos = uchar(v); });
        grid->addWidget(new QLabel(QStringLiteral("peer tos"), GroupBox1), row, 0);
        grid->addWidget(Edit3, row++, 1);
    };

    const auto &table = Settings();
    // Sized to the table so the index matches even for rows whose widgets are made later in the
    // loop.
    m_controls.resize(table.size(), nullptr);
    for (size_t i = 0; i < table.size(); ++i) {
        const TSetting &s = table[i];
        // These two extra rows are placed just before the named table rows, so the panel follows
        // the settings object's property order.
        if (QByteArray(s.property) == "num_want") addAnnounceIp();
        if (QByteArray(s.property) == "active_downloads") addPeerTos();
        QWidget *control = nullptr;
        switch (s.kind) {
        case TKind::Spin: {
            auto *spin = new QSpinBox(GroupBox1);
            spin->setRange(s.min, s.max);
            spin->setSingleStep(s.step);
            // A typed value outside the range snaps to the nearest bound. Stepping adds step to
            // the current value: auto_manage_startup starts at 30 and steps to 90, 150 and so on.
            spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
            // s refers into the static table returned by Settings(), not to a loop copy, so the
            // reference stays valid after the constructor returns.
            connect(spin, &QSpinBox::valueChanged, this, [this, &s](int v) { Write(s, v); });
            control = spin;
            break;
        }
        case TKind::Check: {
            auto *check = new QCheckBox(GroupBox1);
            connect(check, &QCheckBox::toggled, this, [this, &s](bool on) { Write(s, on ? 1 : 0); });
            control = check;
            break;
        }
        case TKind::Decimal:
        case TKind::SmallDecimal: {
            auto *edit = new QLineEdit(GroupBox1);
            // Decimal accepts one digit with an optional single fraction digit, such as "7" or
            // "7.5". SmallDecimal accepts only 0 with up to four fraction digits, such as
            // "0.0125". Partial input like "7." is accepted while typing.
            const QString pattern = s.kind == TKind::Decimal ? QStringLiteral("([0-9](\\.[0-9]?)?)?")
                                                             : QStringLiteral("(0(\\.[0-9]{0,4})?)?");
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
            connect(edit, &QLineEdit::textChanged, this,
                    [this, &s](const QString &text) { Write(s, DecimalValue(text, s.fallback)); });
            control = edit;
            break;
        }
        }
        control->setObjectName(QLatin1String(s.control));
        m_controls[i] = control;
        // Check boxes carry their own label and span both columns. Other kinds get a separate
        // QLabel in column 0.
        if (s.kind == TKind::Check) {
            static_cast<QCheckBox *>(control)->setText(QLatin1String(s.label));
            grid->addWidget(control, row++, 0, 1, 2);
        } else {
            grid->addWidget(new QLabel(QLatin1String(s.label), GroupBox1), row, 0);
            grid->addWidget(control, row++, 1);
        }
    }
    RefreshControls();
}

// Besides the table properties, this answers for the four fixed controls, using ResetIndex for the
// preset combo. An unknown name returns nullptr.
QWidget *TEasyTaskPanelForm4::ControlFor(const QByteArray &property) const
{
    if (property == "user_agent") return Edit1;
    if (property == "announce_ip") return Edit2;
    if (property == "peer_tos") return Edit3;
    if (property == "ResetIndex") return ComboBox1;
    const auto &table = Settings();
    for (size_t i = 0; i < table.size(); ++i)
        if (property == table[i].property) return m_controls[i];
    return nullptr;
}

void TEasyTaskPanelForm4::Write(const TSetting &setting, const QVariant &value)
{
    // Looks the field up on the object's own table and writes through it, so whatever conversion
    // field->write applies to the QVariant decides the stored type.
    const TSettingsField *field = FindSetting(m_settings->Settings(), setting.property);
    Q_ASSERT(field);
    field->write(*m_settings, value);
}

void TEasyTaskPanelForm4::ShowValue(const TSetting &setting, double value, bool detached)
{
    QWidget *control = ControlFor(setting.property);
    // When detached, the control's signals are blocked and the shown value is not written back.
    // Otherwise the change signal fires and Write stores it, unless the value was already shown.
    const QSignalBlocker block(detached ? control : nullptr);
    switch (setting.kind) {
    case TKind::Spin:
        // The value is truncated to int, and QSpinBox::setValue clamps it into the row's range. A
        // stored 150 on a 0..100 row shows 100, and it is written back only when not detached.
        static_cast<QSpinBox *>(control)->setValue(int(value));
        break;
    case TKind::Check:
        // Only exactly 1 checks the box; 0, 2 or -1 all show unchecked.
        static_cast<QCheckBox *>(control)->setChecked(int(value) == 1);
        break;
    case TKind::Decimal:
    case TKind::SmallDecimal:
        static_cast<QLineEdit *>(control)->setText(DecimalText(setting.kind, value));
        break;
    }
}

void TEasyTaskPanelForm4::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows, such as restoring a minimized window, keep the widgets as they are. Shows
    // from the program reload them from the settings object.
    if (!event->spontaneous()) RefreshControls();
}

void TEasyTaskPanelForm4::RefreshControls()
{
    {
        const QSignalBlocker block(ComboBox1);
        // ResetIndex is clamped to the combo's two items, so an out-of-range stored index shows
        // the nearest preset.
        ComboBox1->setCurrentIndex(qBound(0, m_settings->ResetIndex, 1));
    }
    {
        const QSignalBlocker block(Edit1);
        Edit1->setText(m_settings->user_agent);
    }
    // Each table value is read through its settings field as a double and shown detached, so a
    // refresh never writes.
    for (const TSetting &s : Settings())
        ShowValue(s, FindSetting(m_settings->Settings(), s.property)->read(*m_settings).toDouble(), true);
    {
        const QSignalBlocker block(Edit2);
        // Lowered here because the textChanged slot would otherwise rewrite the field. With
        // signals blocked, that rewrite would not happen.
        Edit2->setText(m_settings->announce_ip.toLower());
    }
    {
        const QSignalBlocker block(Edit3);
        Edit3->setValue(m_settings->peer_tos);
    }
}

void TEasyTaskPanelForm4::ComboBox1CloseUp()
{
    // The combo's current index is passed as the preset number: 0 for the first item and 1 for the
    // second. The refresh then shows the values the preset wrote.
    ApplySessionPreset(*m_settings, ComboBox1->currentIndex());
    RefreshControls();
}
