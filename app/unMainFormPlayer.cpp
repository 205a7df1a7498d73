// The main window's play controls and the player options they follow.
// Placeholders until the sound player is wired in: Play, Stop and Volume
// do nothing yet.
#include "app/unMainForm.h"

#include <QAction>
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
    btnAudioPlay->setEnabled(false);
    btnAudioStop->setEnabled(false);
    // A widget on a toolbar shows and hides through its toolbar action.
    tbrSongPlayAction_->setVisible(false);
    tbrSongPlay->setEnabled(false);
    mnAudioPlay->setEnabled(btnAudioPlay->isEnabled());
    mnAudioPlay->setVisible(btnAudioPlay->isVisible());
    mnAudioStop->setEnabled(btnAudioStop->isEnabled());
    mnAudioStop->setVisible(btnAudioStop->isVisible());
}

void Tfm::ApplyPlayerOptions()
{
    UpdatePlayButtons();
}
