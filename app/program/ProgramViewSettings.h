#pragma once
// The options sheet's monitors and frames as the running viewer keeps them:
// the monitor list with its forced colour classes and resolution size, the
// virtual-monitor grid, the thumbnail panel's place in every main frame,
// the panels kept on top and the corner image overlay; and their change at
// the sheet's OK.

struct SCustomizeMonitors;
class CQVApp;
class CShellFrames;

void ReadViewSettings(CQVApp& app, CShellFrames& frames, SCustomizeMonitors& out);
void ApplyViewSettings(CQVApp& app, CShellFrames& frames, const SCustomizeMonitors& values);
