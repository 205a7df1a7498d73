// The main window's Search Tags command (button, menu item, F2).
// Placeholder until the tag search run is wired in.
#include "app/unMainForm.h"

void Tfm::btnSearchTagsClick()
{
}
