// The launcher's entry point.

#include "app/CVantexorApp.h"
#include "app/CommandLine.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  CVantexorApp app(&platform::CreateGtkWindow);
  app.InitInstance(JoinArguments(argc, argv));
  return app.ExitInstance();
}
