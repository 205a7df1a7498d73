// The main window's options dialog, version check, program news and the
// web clients' proxy and time-out settings.
#include "app/unMainForm.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"
#include "app/unOptions.h"
#include "settings/unOptionsClasses.h"
#include "settings/unUpdateAddresses.h"
#include "update/unUpdateVersion.h"
#include "update/unUpdateVersionNews.h"

#include <QAbstractItemView>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTreeView>

namespace {

// Carries the user's settings and the language's texts to the parts that use them: the player, the
// two web clients and the version checker. ApplyOptions is the common path for settings, and
// ApplyProxy also hands the network part to the checker. CreateUpdateVersion builds the checker
// from stored addresses and the constants here, then starts it. ApplyProxy, UpdateProgramNewsItem
// and ApplyUpdateTexts cope with a checker that does not exist yet; the two menu handlers for
// version and news need it.
const QString kProgramVersion = QStringLiteral("1.1");
const QString kProgramBuild = QStringLiteral("Build 23 from 4/18/13");
constexpr int kInternalVersion = 1100;
const QString kProgramId = QStringLiteral("velmora");

} // namespace

void Tfm::mnOptionsClick()
{
    // The settings are applied however the dialog was left. Applying unchanged ones does not
    // interrupt a song, as ApplyPlayerOptions stops the player only when its kind changes.
    TfmOptions &dialog = TfmOptions::Instance(this);
    dialog.ShowOptions();
    ApplyOptions();
    // The row colours may have changed.
    elvMusicFiles->viewport()->update();
}

void Tfm::mnCheckNewVersionClick()
{
    // The dialog opens in either case; without an address for the version file no check is
    // started.
    UpdateVersion->ShowDialog(this);
    if (UpdateVersion->HasVersionAddress())
        UpdateVersion->CheckNow();
}

void Tfm::mnProgramNewsClick()
{
    // Made on first use, then kept and reused. It takes the checker by reference, so
    // CreateUpdateVersion must have run.
    if (!newsWindow_)
        newsWindow_ = new TfmProgramNews(*UpdateVersion, this);
    newsWindow_->ShowNews();
}

void Tfm::ApplyOptions()
{
    ApplyPlayerOptions();
    ApplyProxy(wwwScript);
    ApplyProxy(wwwUpdate);
}

// Accepts a null client: its own settings are skipped, while the hand-over to the checker below is
// still considered.
void Tfm::ApplyProxy(QNetworkAccessManager *client)
{
    const TNetworkOptions network = options_->NetworkOptions();
    if (client) {
        // Qt reads a plain number here as milliseconds, and 0 turns the time-out off.
        client->setTransferTimeout(network.Timeout);
        const TProxyOptions &p = network.Proxy;
        // The port must lie in 0 to 65535, as the cast keeps only 16 bits: 65616 would become 80.
        // Without a proxy, NoProxy is set explicitly, because a client left at its default follows
        // the application's proxy.
        if (p.UseProxy)
            client->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, p.Server, quint16(p.Port), p.Login, p.Password));
        else
            client->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    // The version check's thread takes its own client's settings from here.
    if (client == wwwUpdate && UpdateVersion)
        UpdateVersion->HttpSettings = network;
}

// Needs options_ and mnProgramNews in place. The fields are filled before LoadNews and SetActive,
// so the checker never starts with half its settings.
void Tfm::CreateUpdateVersion()
{
    UpdateVersion = new TUpdateVersion(this);
    UpdateVersion->setObjectName(QStringLiteral("UpdateVersion"));
    UpdateVersion->RegPath = ProgramRegistryKey;
    UpdateVersion->ProgramID = kProgramId;
    UpdateVersion->ProgramName = QStringLiteral("Velmora");
    UpdateVersion->CurrentVersion = kProgramVersion;
    UpdateVersion->CurrentBuild = kProgramBuild;
    UpdateVersion->CurrentInternalVersion = kInternalVersion;
    const TUpdateAddresses addresses = TUpdateAddresses::Load(ProgramRegistryKey);
    UpdateVersion->VersionPath = addresses.VersionPath;
    UpdateVersion->WhatsNewPath = addresses.WhatsNewPath;
    UpdateVersion->ReasonsPath = addresses.ReasonsPath;
    UpdateVersion->SitePath = addresses.SitePath;
    UpdateVersion->DownloadPath = addresses.DownloadPath;
    UpdateVersion->NewsPath = addresses.NewsPath;
    UpdateVersion->UserHash = userId_;
    UpdateVersion->CheckInterval = checkInterval_;
    UpdateVersion->HttpSettings = options_->NetworkOptions();
    UpdateVersion->LoadNews();
    connect(UpdateVersion, &TUpdateVersion::UpdateProgramNewsInterface, this, [this] { UpdateProgramNewsItem(); });
    // The signal is connected only after LoadNews, so this call sets the menu item's first state
    // from the news just loaded.
    UpdateProgramNewsItem();
    UpdateVersion->SetActive(true);
}

void Tfm::UpdateProgramNewsItem()
{
    mnProgramNews->setVisible(UpdateVersion && !UpdateVersion->VisibleNews().isEmpty());
}

// Does nothing without a checker, so the texts have to be applied once it has been created.
void Tfm::ApplyUpdateTexts()
{
    if (!UpdateVersion)
        return;
    using namespace LangIndex;
    TLanguageStrings &t = UpdateVersion->LanguageStrings;
    // Pairs each text of the checker with its language entry, so a new text needs just one more
    // row.
    const std::pair<QString TLanguageStrings::*, int> entries[] = {
        {&TLanguageStrings::InternetFailed, UpdInternetFailed},
        {&TLanguageStrings::CantCheckLastVersion, UpdCantCheckLastVersion},
        {&TLanguageStrings::HaveLatestVersion, UpdHaveLatestVersion},
        {&TLanguageStrings::HaveOldVersion, UpdHaveOldVersion},
        {&TLanguageStrings::HaveNewInternalBuild, UpdHaveNewInternalBuild},
        {&TLanguageStrings::UpdateInProgress, UpdUpdateInProgress},
        {&TLanguageStrings::CantWriteToRegistry, UpdCantWriteToRegistry},
        {&TLanguageStrings::VersionFileParsingError, UpdVersionFileParsingError},
        {&TLanguageStrings::VersionFileIncorrect, UpdVersionFileIncorrect},
        {&TLanguageStrings::UnknownError, UpdUnknownError},
        {&TLanguageStrings::FormCaption, UpdFormCaption},
        {&TLanguageStrings::LabelProgramName, UpdLabelProgramName},
        {&TLanguageStrings::LabelInstalledVersion, UpdLabelInstalledVersion},
        {&TLanguageStrings::LabelLatestVersion, UpdLabelLatestVersion},
        {&TLanguageStrings::ButtonVisitWebSite, UpdButtonVisitWebSite},
        {&TLanguageStrings::ButtonOk, UpdButtonOk},
        {&TLanguageStrings::ButtonDownloadNewVersion, UpdButtonDownloadNewVersion},
        {&TLanguageStrings::ButtonCheckNewVersion, UpdButtonCheckNewVersion},
        {&TLanguageStrings::LabelCheckForNewVersion, UpdLabelCheckForNewVersion},
        {&TLanguageStrings::LabelLastCheckedData, UpdLabelLastCheckedData},
        {&TLanguageStrings::LabelReasonsForUpdate, UpdLabelReasonsForUpdate},
        {&TLanguageStrings::LabelProgramHistory, UpdLabelProgramHistory},
        {&TLanguageStrings::ButtonAdditionalInfoCaption, UpdButtonAdditionalInfoCaption},
        {&TLanguageStrings::ButtonRemoveNewsCaption, UpdButtonRemoveNewsCaption},
        {&TLanguageStrings::NoUpdateAddress, UpdNoUpdateAddress},
        {&TLanguageStrings::NewsCaption, MessagesMenuCaption},
        {&TLanguageStrings::NewsLoading, NewsLoadingText},
    };
    for (const auto &[member, entry] : entries) {
        const QString text = LangString(entry);
        // An empty entry means the language lacks the text, and the one already there stays.
        if (!text.isEmpty())
            t.*member = text;
    }
    QList<TSingleCheckPeriodShow> &periods = UpdateVersion->CheckPeriodList.Items;
    // The periods' captions are consecutive entries: the third period, i = 2, reads
    // FirstCheckPeriod + 2. The list and the language entries must keep the same order.
    for (int i = 0; i < periods.size(); ++i) {
        const QString text = LangString(FirstCheckPeriod + i);
        if (!text.isEmpty())
            periods[i].Caption = text;
    }
    // The same entry also names the news in the table above, so menu item and news caption agree.
    const QString messages = LangString(MessagesMenuCaption);
    if (!messages.isEmpty())
        mnProgramNews->setText(messages);
    UpdateProgramNewsItem();
}
