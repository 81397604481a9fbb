// The launcher's entry point.

#include "app/CVantexorApp.h"
#include "app/CommandLine.h"
#include "base/AppId.h"
#include "platform/version_note.h"
#include "platform/window.h"

// The build's version in the file itself, so that a self-update can tell
// an older build from a newer one without running it.
__attribute__((used, section(".note.vantexor.version"),
               aligned(4))) constexpr platform::VersionNoteLayout kVersionNote =
    platform::MakeVersionNote(
        {VANTEXOR_VERSION_1, VANTEXOR_VERSION_2, VANTEXOR_VERSION_3, VANTEXOR_VERSION_4});

int main(int argc, char** argv) {
  // The window's class names the menu entry, whatever the executable is
  // called.
  CVantexorApp app([] {
    platform::InitWindowSystem(kAppId);
    return platform::CreateGtkWindow();
  });
  app.InitInstance(JoinArguments(argc, argv));
  return app.ExitInstance();
}
