// Ties a TLaunch to the running Qt application: pending window events are
// processed in every polling pass, and its error boxes are shown as message
// boxes. GUI thread only.
#pragma once

class TLaunch;

void AttachLaunchToGui(TLaunch &launch);
