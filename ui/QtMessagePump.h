#pragma once

// Installs Qt's event processing as the engine's message pump, throttled: it
// processes pending events only when some milliseconds have passed since the
// last time, so a scan pays next to nothing for staying responsive.
void InstallQtMessagePump();
