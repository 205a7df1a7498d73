// The main window's play controls, the volume pop-up and the player options
// they follow.
#include "app/unMainForm.h"
#include "app/unPlayerMessages.h"

#include "app/unVolumeChange.h"
#include "audio/unSoundPlayer.h"
#include "settings/unOptionsClasses.h"

#include <QAction>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>

#include <algorithm>

TSoundPlayer *Tfm::Player()
{
    if (!player_) {
        player_ = new TSoundPlayer(this);
        player_->SetTrackBar(tbrSongPlay);
        player_->OnEndReached = [this](TSoundPlayer *) { PlayerStopped(); };
    }
    return player_;
}

void Tfm::btnAudioPlayClick()
{
    if (QFileInfo::exists(playFilePath_) && !Player()->Play(playFilePath_, 0))
        sbrHintText->setText(PlayerProblemText(Player()->Problem(), playFilePath_, Player()->ProblemSubject(),
                                               Player()->Error()));
    UpdatePlayButtons();
}

void Tfm::btnAudioStopClick()
{
    Player()->Stop();
    UpdatePlayButtons();
    tbrSongPlay->setValue(0);
}

void Tfm::btnVolumeClick()
{
    if (!fmVolumeChange_)
        fmVolumeChange_ = new TfmVolumeChange(this);
    const QPoint cursor = QCursor::pos();
    const QScreen *screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = this->screen();
    fmVolumeChange_->move(TfmVolumeChange::PlaceAt(cursor, fmVolumeChange_->frameGeometry().size(),
                                                   screen->geometry()));
    fmVolumeChange_->OnVolumeChanged = [this](TfmVolumeChange *, int volume) { VolumeChanged(volume); };
    fmVolumeChange_->ShowVolume(Player()->Volume());
}

void Tfm::VolumeChanged(int volume)
{
    Player()->SetVolume(std::clamp(volume, 0, 100));
}

void Tfm::PlayerStopped()
{
    Player()->Stop();
    UpdatePlayButtons();
}

// The File menu's Play and Stop copy the buttons' states.
void Tfm::UpdatePlayButtons()
{
    TSoundPlayer *player = Player();
    const uint8_t mode = player->PlayerMode();
    const bool internalPlays = mode == SoundPlayerMode::Internal && player->IsPlaying();
    btnAudioPlay->setEnabled(QFileInfo::exists(playFilePath_));
    btnAudioStop->setEnabled(player->IsPlaying());
    btnAudioStop->setVisible(mode == SoundPlayerMode::Internal || mode == SoundPlayerMode::RemotePlayer);
    // The track bar's place on the toolbar belongs to the built-in player;
    // inside it the bar shows only while that player plays.
    tbrSongPlayAction_->setVisible(mode == SoundPlayerMode::Internal);
    tbrSongPlay->setVisible(internalPlays);
    tbrSongPlay->setEnabled(internalPlays);
    btnVolume->setVisible(mode == SoundPlayerMode::Internal);
    mnAudioPlay->setEnabled(btnAudioPlay->isEnabled());
    mnAudioPlay->setVisible(btnAudioPlay->isVisible());
    mnAudioStop->setEnabled(btnAudioStop->isEnabled());
    mnAudioStop->setVisible(btnAudioStop->isVisible());
}

void Tfm::ApplyPlayerOptions()
{
    TSoundPlayer *player = Player();
    // Another kind of player takes over: the one playing now stops, or it
    // would go on without a Stop button or a track bar for it.
    if (player->PlayerMode() != Options()->UsedAudioPlayer && player->IsPlaying()) {
        player->Stop();
        tbrSongPlay->setValue(0);
    }
    player->SetPlayerMode(Options()->UsedAudioPlayer);
    player->SetWinampFolder(Options()->WinampFolderPath);
    player->SetUserPlayerPath(Options()->UserPlayerPath);
    UpdatePlayButtons();
}
