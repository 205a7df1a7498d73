// The main window's play controls and the player options they follow.
// Placeholders until the sound player is wired in: Play, Stop and Volume
// do nothing yet, and nothing counts as playing.
#include "app/unMainForm.h"

#include "settings/unOptionsClasses.h"

#include <QAction>
#include <QFileInfo>
#include <QSlider>

void Tfm::btnAudioPlayClick()
{
    UpdatePlayButtons();
}

void Tfm::btnAudioStopClick()
{
    UpdatePlayButtons();
    tbrSongPlay->setValue(0);
}

void Tfm::btnVolumeClick()
{
}

void Tfm::PlayerStopped()
{
    UpdatePlayButtons();
}

// The File menu's Play and Stop copy the buttons' states.
void Tfm::UpdatePlayButtons()
{
    const bool playing = false;   // the player tells once it is wired in
    const uint8_t kind = Options()->UsedAudioPlayer;
    const bool builtIn = kind == AudioPlayerKind::Internal;
    btnAudioPlay->setEnabled(!PlayFilePath().isEmpty() && QFileInfo::exists(PlayFilePath()));
    btnAudioStop->setEnabled(playing);
    btnAudioStop->setVisible(builtIn || kind == AudioPlayerKind::Winamp);
    // A widget on a toolbar shows and hides through its toolbar action.
    tbrSongPlayAction_->setVisible(builtIn && playing);
    tbrSongPlay->setEnabled(builtIn && playing);
    btnVolume->setVisible(builtIn);
    mnAudioPlay->setEnabled(btnAudioPlay->isEnabled());
    mnAudioPlay->setVisible(btnAudioPlay->isVisible());
    mnAudioStop->setEnabled(btnAudioStop->isEnabled());
    mnAudioStop->setVisible(btnAudioStop->isVisible());
}

void Tfm::ApplyPlayerOptions()
{
    UpdatePlayButtons();
}
